// The meter's wave-input seam on Windows (WinmmWaveIn) recording through
// winmm from the test sound server, under Wine: the meter's own headers come
// back through the window's messages in the order they were added, with the
// bytes and flags winmm wrote into its headers, and winmm's results reach
// the meter with their own numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/windows/winmm_wave_in.h"

namespace {

using namespace std::chrono_literals;

constexpr char ClassName[] = "QuorvelWinmmWaveInTest";

// A capture buffer as the meter makes them: a cleared 2400-byte block and
// its header.
struct MeterBuffer {
  std::vector<char> data = std::vector<char>(2400, 0);
  wave::WAVEHDR header{};
  MeterBuffer() {
    header.lpData = data.data();
    header.dwBufferLength = static_cast<uint32_t>(data.size());
  }
};

class WinmmWaveInRecording : public ::testing::Test {
 protected:
  WinmmWaveInRecording() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass);
    // A message-only window, as the meter window is for the device.
    window_ = CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&waveIn));
    waveIn.SetNotifyWindow(window_);
  }
  ~WinmmWaveInRecording() override { DestroyWindow(window_); }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == winmm::DataMessage) {
      auto* input = reinterpret_cast<WinmmWaveIn*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      if (input != nullptr) input->Deliver(wParam, lParam);
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  // Runs the window's messages, as the meter's thread does, until done()
  // holds or a few seconds have passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
  }

  void Open() {
    ASSERT_EQ(waveIn.waveInOpen(nullptr, 0, &wave::MeterCaptureFormat, {}, wave::WAVE_FORMAT_QUERY),
              wave::MMSYSERR_NOERROR);
    ASSERT_EQ(waveIn.waveInOpen(
                  &device, 0, &wave::MeterCaptureFormat,
                  [this](wave::HWAVEIN from, wave::WAVEHDR* h) {
                    EXPECT_EQ(from, device);
                    returned.push_back({h, h->dwBytesRecorded, h->dwFlags});
                  },
                  wave::CALLBACK_WINDOW),
              wave::MMSYSERR_NOERROR);
  }

  wave::WAVEHDR* Queue() {
    buffers.push_back(std::make_unique<MeterBuffer>());
    wave::WAVEHDR* h = &buffers.back()->header;
    EXPECT_EQ(waveIn.waveInPrepareHeader(device, h, sizeof(wave::WAVEHDR)), wave::MMSYSERR_NOERROR);
    EXPECT_EQ(h->dwFlags & (wave::WHDR_PREPARED | wave::WHDR_INQUEUE), wave::WHDR_PREPARED);
    EXPECT_EQ(waveIn.waveInAddBuffer(device, h, sizeof(wave::WAVEHDR)), wave::MMSYSERR_NOERROR);
    EXPECT_TRUE(h->dwFlags & wave::WHDR_INQUEUE);
    return h;
  }

  struct Return {
    wave::WAVEHDR* header;
    uint32_t bytes;
    uint32_t flags;
  };

  HWND window_ = nullptr;
  WinmmWaveIn waveIn;
  wave::HWAVEIN device = nullptr;
  std::vector<std::unique_ptr<MeterBuffer>> buffers;
  std::vector<Return> returned;
};

TEST_F(WinmmWaveInRecording, TheMetersHeadersComeBackInOrderWithWinmmsBytesAndFlags) {
  Open();
  std::vector<wave::WAVEHDR*> added;
  for (int i = 0; i < 3; ++i) added.push_back(Queue());
  ASSERT_EQ(waveIn.waveInStart(device), wave::MMSYSERR_NOERROR);

  // The buffer cycle: each returned buffer unprepared and replaced.
  size_t handled = 0;
  ASSERT_TRUE(PumpUntil([&] {
    for (; handled < returned.size(); ++handled) {
      EXPECT_EQ(waveIn.waveInUnprepareHeader(device, returned[handled].header, sizeof(wave::WAVEHDR)),
                wave::MMSYSERR_NOERROR);
      EXPECT_FALSE(returned[handled].header->dwFlags & wave::WHDR_PREPARED);
      added.push_back(Queue());
    }
    return returned.size() >= 12;
  }));
  for (size_t i = 0; i < returned.size(); ++i) {
    EXPECT_EQ(returned[i].header, added[i]) << i;
    EXPECT_EQ(returned[i].bytes, 2400u) << i;
    EXPECT_EQ(returned[i].flags & (wave::WHDR_DONE | wave::WHDR_PREPARED | wave::WHDR_INQUEUE),
              wave::WHDR_DONE | wave::WHDR_PREPARED)
        << i;
  }

  // The close handshake's order: the reset hands every queued buffer back,
  // each is unprepared, then the device closes.
  const size_t before = returned.size();
  const size_t queued = added.size() - before;
  ASSERT_EQ(waveIn.waveInReset(device), wave::MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return returned.size() == before + queued; }));
  for (size_t i = before; i < returned.size(); ++i) {
    EXPECT_EQ(returned[i].header, added[i]) << i;
    EXPECT_TRUE(returned[i].flags & wave::WHDR_DONE) << i;
    EXPECT_EQ(waveIn.waveInUnprepareHeader(device, returned[i].header, sizeof(wave::WAVEHDR)),
              wave::MMSYSERR_NOERROR);
  }
  EXPECT_EQ(waveIn.waveInClose(device), wave::MMSYSERR_NOERROR);
  // The closed device is gone; nothing more comes.
  EXPECT_EQ(waveIn.waveInStart(device), wave::MMSYSERR_INVALHANDLE);
  const size_t total = returned.size();
  PumpUntil([] { return false; });
  EXPECT_EQ(returned.size(), total);
}

TEST_F(WinmmWaveInRecording, WinmmsRefusalsReachTheMeterWithTheirNumbers) {
  Open();
  MeterBuffer buffer;
  // Added before it is prepared.
  EXPECT_EQ(waveIn.waveInAddBuffer(device, &buffer.header, sizeof(wave::WAVEHDR)), wave::WAVERR_UNPREPARED);
  wave::WAVEHDR* queued = Queue();
  // Unprepared while winmm holds it.
  EXPECT_EQ(waveIn.waveInUnprepareHeader(device, queued, sizeof(wave::WAVEHDR)), wave::WAVERR_STILLPLAYING);
  EXPECT_TRUE(queued->dwFlags & wave::WHDR_INQUEUE);
  ASSERT_EQ(waveIn.waveInReset(device), wave::MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return returned.size() == 1; }));
  EXPECT_EQ(waveIn.waveInUnprepareHeader(device, queued, sizeof(wave::WAVEHDR)), wave::MMSYSERR_NOERROR);
  EXPECT_EQ(waveIn.waveInClose(device), wave::MMSYSERR_NOERROR);

  // A device that is not there.
  wave::HWAVEIN none = nullptr;
  EXPECT_EQ(waveIn.waveInOpen(&none, 7, &wave::MeterCaptureFormat, [](wave::HWAVEIN, wave::WAVEHDR*) {},
                              wave::CALLBACK_WINDOW),
            wave::MMSYSERR_BADDEVICEID);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
