// The ALSA wave input recording from a real PulseAudio, whose null sink's
// monitor is the default source, while a known square wave plays into it.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "audio/wave_input.h"
#include "metering/block_analysis.h"
#include "metering/scale_law.h"
#include "platform/wavein/alsa_wavein.h"
#include "platform/wavein/fltk_post.h"
#include "tests/audio/recording_host.h"
#include "tests/audio/sound_helpers.h"
#include "tests/audio/ui_queue.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Arrival {
  Clock::time_point when;
  uintptr_t tag;
  uint32_t bytes;
  uint32_t flags;
  BlockPeaks peaks;
};

// The block peak AnalyseBlock gives a steady square wave of amplitude a.
int32_t SteadyPeak(int16_t a) {
  std::vector<uint8_t> block;
  for (int k = 0; k < FramesPerBuffer; ++k)
    for (int s : {(k % 48) < 24 ? a : -a, 0}) {
      block.push_back(static_cast<uint8_t>(s & 0xff));
      block.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
    }
  return AnalyseBlock(std::span<const uint8_t, BytesPerBuffer>(block.data(), BytesPerBuffer),
                      false, true)
      .PeakA;
}

class AlsaRecording : public ::testing::Test {
 protected:
  void Open() {
    ASSERT_EQ(waveIn.waveInOpen(nullptr, 0, &MeterFormat, {}, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    ASSERT_EQ(waveIn.waveInOpen(
                  &device, 0, &MeterFormat,
                  [this](HWAVEIN, WAVEHDR* h) {
                    arrivals.push_back(
                        {Clock::now(), h->dwUser, h->dwBytesRecorded, h->dwFlags,
                         AnalyseBlock(std::span<const uint8_t, BytesPerBuffer>(
                                          reinterpret_cast<const uint8_t*>(h->lpData),
                                          BytesPerBuffer),
                                      false, true)});
                    returned.push_back(h);
                  },
                  CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
  }

  void Queue(WAVEHDR* h) {
    ASSERT_EQ(waveIn.waveInPrepareHeader(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveIn.waveInAddBuffer(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  // Handles notifications for a while, each returned buffer replaced by a
  // new one, as the meter does.
  void Record(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      if (!ui.RunNext(50ms)) continue;
      WAVEHDR* h = returned.back();
      ASSERT_EQ(waveIn.waveInUnprepareHeader(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      buffers.push_back(std::make_unique<TestBuffer>(nextTag++));
      Queue(&buffers.back()->header);
    }
  }

  ScratchDir scratch;
  UiQueue ui;
  AlsaWaveIn waveIn{ui.Poster()};
  HWAVEIN device = nullptr;
  std::deque<std::unique_ptr<TestBuffer>> buffers;
  uintptr_t nextTag = 0;
  std::vector<Arrival> arrivals;
  std::vector<WAVEHDR*> returned;
};

TEST_F(AlsaRecording, BuffersComeEvery12_5msInOrderCarryingTheToneUnchanged) {
  Open();
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(std::make_unique<TestBuffer>(nextTag++));
    Queue(&buffers.back()->header);
  }
  ASSERT_EQ(waveIn.waveInStart(device), MMSYSERR_NOERROR);
  {
    SquareWavePlayer tone(scratch.path(), 16384, 8192, 6);
    Record(4000ms);
  }
  ASSERT_GT(arrivals.size(), 200u);

  // Every buffer full, done, and handed back in the order it was added.
  for (size_t i = 0; i < arrivals.size(); ++i) {
    EXPECT_EQ(arrivals[i].tag, i);
    EXPECT_EQ(arrivals[i].bytes, 2400u);
    EXPECT_EQ(arrivals[i].flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }

  // The pace over the last three seconds.
  const auto& last = arrivals.back();
  size_t first = 0;
  while (last.when - arrivals[first].when > 3s) ++first;
  const double meanMs =
      std::chrono::duration<double, std::milli>(last.when - arrivals[first].when).count() /
      static_cast<double>(arrivals.size() - 1 - first);
  EXPECT_NEAR(meanMs, 12.5, 0.5);

  // Once the tone runs, the blocks carry its amplitude on the right channels.
  const BlockPeaks tonePeaks{SteadyPeak(16384), SteadyPeak(8192)};
  EXPECT_EQ(tonePeaks.PeakA, 16365);
  int longestRun = 0;
  int run = 0;
  for (const Arrival& a : arrivals) {
    EXPECT_LE(a.peaks.PeakA, tonePeaks.PeakA);
    run = a.peaks == tonePeaks ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  }
  EXPECT_GT(longestRun, 150);
}

TEST_F(AlsaRecording, AResetHandsBackEveryQueuedBufferAfterItReturns) {
  Open();
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(std::make_unique<TestBuffer>(nextTag++));
    Queue(&buffers.back()->header);
  }
  ASSERT_EQ(waveIn.waveInStart(device), MMSYSERR_NOERROR);
  Record(300ms);
  ASSERT_GT(arrivals.size(), 10u);
  EXPECT_EQ(waveIn.waveInClose(device), WAVERR_STILLPLAYING);

  const size_t before = arrivals.size();
  ASSERT_EQ(waveIn.waveInReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(arrivals.size(), before);  // nothing handled within the call
  while (ui.RunNext(300ms)) {
  }
  ASSERT_EQ(arrivals.size(), before + 3);
  for (size_t i = before; i < arrivals.size(); ++i) {
    EXPECT_EQ(arrivals[i].tag, arrivals[i - 1].tag + 1);
    EXPECT_EQ(arrivals[i].flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_LE(arrivals[i].bytes, 2400u);
  }
  // Recording has stopped: nothing more comes, and the device closes.
  EXPECT_FALSE(ui.RunNext(200ms));
  for (WAVEHDR* h : returned)
    EXPECT_EQ(waveIn.waveInUnprepareHeader(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveIn.waveInClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveIn.waveInClose(device), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveIn.Counters().Overruns, 0u);
}

// A user-interface thread that falls behind: sound waits in the device and
// is delivered late, and only a long stall loses any, which is counted.
TEST_F(AlsaRecording, ALateReplacementDelaysSoundAndOnlyALongStallLosesIt) {
  Open();
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(std::make_unique<TestBuffer>(nextTag++));
    Queue(&buffers.back()->header);
  }
  ASSERT_EQ(waveIn.waveInStart(device), MMSYSERR_NOERROR);
  Record(500ms);
  const auto start = arrivals.front().when;
  std::this_thread::sleep_for(150ms);  // within the 37.5 ms queued and the 200 ms held
  Record(500ms);
  const double seconds = std::chrono::duration<double>(arrivals.back().when - start).count();
  EXPECT_NEAR(static_cast<double>(arrivals.size() - 1), seconds / 0.0125, 4);
  EXPECT_EQ(waveIn.Counters().Overruns, 0u);
  EXPECT_GE(waveIn.Counters().MostFramesHeld, 3000u);

  std::this_thread::sleep_for(600ms);
  Record(300ms);
  const WaveInCounters counters = waveIn.Counters();
  EXPECT_GE(counters.Overruns, 1u);  // one per stall, not one per period lost
  EXPECT_LE(counters.Overruns, 2u);
  EXPECT_GT(counters.FramesDropped, 48u * 200);
  EXPECT_EQ(counters.MostFramesHeld, 16u * 600);
  waveIn.waveInReset(device);
  while (ui.RunNext(100ms)) {
  }
  for (WAVEHDR* h : returned) waveIn.waveInUnprepareHeader(device, h, sizeof(WAVEHDR));
  EXPECT_EQ(waveIn.waveInClose(device), MMSYSERR_NOERROR);
}

// The meter's own cycle over the real input, its notifications carried by
// FLTK's awake mechanism into the FLTK loop, then the close handshake.
TEST(AlsaMeterCycle, RunsThroughTheFltkLoopAndClosesInOrder) {
  Fl::lock();
  AlsaWaveIn waveIn(PostToFltkThread);
  MeterCapture capture;
  capture.WaveIn = &waveIn;
  RecordingHost host(capture);
  const bool msMode = false;
  const bool msix = true;
  capture.MSMode = &msMode;
  capture.MsixFlag = &msix;
  std::vector<std::thread::id> passThreads;
  host.onNeedles = [&] { passThreads.push_back(std::this_thread::get_id()); };

  OpenWaveInput(capture);
  ASSERT_TRUE(host.boxes.empty());
  EXPECT_EQ(capture.BuffersQueued, 3);
  const auto deadline = Clock::now() + 10s;
  while (host.needles.size() < 40 && Clock::now() < deadline) Fl::wait(0.1);
  ASSERT_GE(host.needles.size(), 40u);

  bool canClose = true;
  FormCloseQuery(capture, canClose);
  EXPECT_FALSE(canClose);
  while (host.formCloseRuns == 0 && Clock::now() < deadline) Fl::wait(0.1);
  EXPECT_EQ(host.formCloseRuns, 1);
  EXPECT_EQ(host.closeCalls, 1);
  EXPECT_EQ(capture.BuffersQueued, 0);
  EXPECT_FALSE(capture.WaveInHandle);
  // Every pass ran on this, the FLTK, thread.
  EXPECT_EQ(passThreads, std::vector<std::thread::id>(passThreads.size(), std::this_thread::get_id()));
  // Nothing comes after the close.
  const size_t passes = host.needles.size();
  Fl::wait(0.3);
  EXPECT_EQ(host.needles.size(), passes);
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
