// The input kept for a meter left running: the real sound input lost,
// stalled and back under the meter's own buffer cycle (SoundInput), on a
// clock of the test's own, so that every 12.5 ms is exact.
#include "meter/reopening_wave_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "meter/sound_input.h"
#include "tests/meter/recording_client.h"
#include "tests/meter/square_frames.h"

namespace {

using namespace wave;
using Clock = std::chrono::steady_clock;

// Timers on a clock that moves only when the test says.
class VirtualTimers final : public Timers {
 public:
  Clock::time_point now{};

  TimerId StartTimer(double seconds, Task task) override {
    const TimerId id = ++lastId_;
    timers_[id] = {now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
                   std::move(task)};
    return id;
  }
  void StopTimer(TimerId timer) override { timers_.erase(timer); }

  // Runs every timer that falls due within the time, in the order they fall
  // due (those due together in the order they were started), the clock
  // standing at each one's time.
  void RunFor(double seconds) {
    const Clock::time_point end =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
      if (next == timers_.end() || next->second.due > end) break;
      now = std::max(now, next->second.due);
      Task task = std::move(next->second.task);
      timers_.erase(next);
      task();
    }
    now = end;
  }

 private:
  struct Timer {
    Clock::time_point due;
    Task task;
  };
  TimerId lastId_ = 0;
  std::map<TimerId, Timer> timers_;
};

// A sound server the test starts, stops and feeds. Each open is a device
// of its own; when the server goes away every device hands its buffers back
// unfilled and refuses every later call, as the Linux inputs do.
class FakeServer final : public WaveInInterface {
 public:
  explicit FakeServer(VirtualTimers& timers) : timers_(timers) {}

  bool up = true;
  int opens = 0;  // successful ones

  // One buffer's worth of a square wave on every recording device.
  void Sound(int16_t a, int16_t b) {
    const std::vector<uint8_t> frames = SquareFrames(a, b);
    for (auto& [handle, device] : devices_) {
      if (device->failed || !device->started || device->queue.empty()) continue;
      WAVEHDR* h = device->queue.front();
      device->queue.pop_front();
      std::memcpy(h->lpData, frames.data(), std::min<size_t>(frames.size(), h->dwBufferLength));
      h->dwBytesRecorded = h->dwBufferLength;
      HandBack(*device, h);
    }
  }
  // The server goes away.
  void Vanish() {
    up = false;
    for (auto& [handle, device] : devices_) {
      device->failed = true;
      while (!device->queue.empty()) {
        HandBack(*device, device->queue.front());
        device->queue.pop_front();
      }
    }
  }
  size_t DevicesOpen() const { return devices_.size(); }

  MMRESULT waveInOpen(HWAVEIN* phwi, unsigned, const WAVEFORMATEX*, WaveInCallback callback,
                      uint32_t fdwOpen) override {
    if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!up) return MMSYSERR_BADDEVICEID;
    auto device = std::make_unique<Device>();
    device->callback = std::move(callback);
    *phwi = device.get();
    devices_[device.get()] = std::move(device);
    ++opens;
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned) override {
    Device* d = Find(hwi);
    if (d == nullptr) return MMSYSERR_INVALHANDLE;
    if (d->failed) return MMSYSERR_NODRIVER;
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned) override {
    if (Find(hwi) == nullptr) return MMSYSERR_INVALHANDLE;
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    pwh->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, unsigned) override {
    Device* d = Find(hwi);
    if (d == nullptr) return MMSYSERR_INVALHANDLE;
    if (d->failed) return MMSYSERR_NODRIVER;
    if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    pwh->dwBytesRecorded = 0;
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    d->queue.push_back(pwh);
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInStart(HWAVEIN hwi) override {
    Device* d = Find(hwi);
    if (d == nullptr) return MMSYSERR_INVALHANDLE;
    if (d->failed) return MMSYSERR_NODRIVER;
    d->started = true;
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInReset(HWAVEIN hwi) override {
    Device* d = Find(hwi);
    if (d == nullptr) return MMSYSERR_INVALHANDLE;
    d->started = false;
    while (!d->queue.empty()) {
      HandBack(*d, d->queue.front());
      d->queue.pop_front();
    }
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInClose(HWAVEIN hwi) override {
    Device* d = Find(hwi);
    if (d == nullptr) return MMSYSERR_INVALHANDLE;
    if (!d->queue.empty() || d->handingBack > 0) return WAVERR_STILLPLAYING;
    devices_.erase(hwi);
    return MMSYSERR_NOERROR;
  }

 private:
  struct Device final : WaveInDevice {
    WaveInCallback callback;
    std::deque<WAVEHDR*> queue;
    int handingBack = 0;  // buffers done whose notification has not run
    bool started = false;
    bool failed = false;
  };
  Device* Find(HWAVEIN hwi) {
    auto it = devices_.find(hwi);
    return it == devices_.end() ? nullptr : it->second.get();
  }
  void HandBack(Device& device, WAVEHDR* h) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    device.handingBack += 1;
    timers_.StartTimer(0, [this, handle = static_cast<HWAVEIN>(&device), h] {
      Device* d = Find(handle);
      if (d == nullptr) return;
      d->handingBack -= 1;
      const WaveInCallback callback = d->callback;
      callback(handle, h);
    });
  }

  VirtualTimers& timers_;
  std::map<HWAVEIN, std::unique_ptr<Device>> devices_;
};

class HeardEvents final : public InputEvents {
 public:
  std::vector<std::string> heard;
  void InputLost(MMRESULT code, bool reopened) override {
    heard.push_back("lost " + std::to_string(code) + (reopened ? " reopened" : ""));
  }
  void InputBack() override { heard.push_back("back"); }
};

// The meter's buffer cycle on the kept input over the fake server.
struct Rig {
  explicit Rig(ReopeningWaveIn::Timing timing = {})
      : kept(server, timers, events, timing, [this] { return timers.now; }) {
    client.input = &meter;
  }
  // A meter still open is closed as the program closes it, so that its
  // buffers come back and are freed.
  ~Rig() {
    if (!meter.DeviceOpen()) return;
    meter.CloseQuery();
    timers.RunFor(0.5);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The server's sound (or none: -1) for so many buffers, 12.5 ms apart.
  void Play(int buffers, int a = -1, int b = 0) {
    for (int i = 0; i < buffers; ++i) {
      if (a >= 0) server.Sound(static_cast<int16_t>(a), static_cast<int16_t>(b));
      timers.RunFor(0.0125);
    }
  }
  // The peaks the meter measured since the last call.
  std::vector<BlockPeaks> Measured() {
    std::vector<BlockPeaks> since(client.measured.begin() + static_cast<std::ptrdiff_t>(seen), client.measured.end());
    seen = client.measured.size();
    return since;
  }

  VirtualTimers timers;
  FakeServer server{timers};
  HeardEvents events;
  ReopeningWaveIn kept;
  RecordingClient client;
  SoundInput meter{kept, client};
  size_t seen = 0;
};

// Whether every buffer measured as the server's square wave of a and b.
bool AllAre(const std::vector<BlockPeaks>& peaks, int a, int b) {
  const std::vector<uint8_t> frames = SquareFrames(static_cast<int16_t>(a), static_cast<int16_t>(b));
  const BlockPeaks sound = AnalyseBlock(std::span<const uint8_t, BytesPerBuffer>(frames.data(), BytesPerBuffer),
                                        ChannelMode::AB);
  return std::all_of(peaks.begin(), peaks.end(), [&](const BlockPeaks& p) { return p == sound; });
}
bool AllSilent(const std::vector<BlockPeaks>& peaks) {
  return std::all_of(peaks.begin(), peaks.end(), [](const BlockPeaks& p) { return p == BlockPeaks{}; });
}

TEST(KeptInput, SoundPassesUnchangedAndTheMeterKeepsItsThreeBuffers) {
  Rig r;
  r.meter.OpenWaveInput();
  r.Play(80, 16384, 8192);
  const std::vector<BlockPeaks> peaks = r.Measured();
  EXPECT_GE(peaks.size(), 79u);
  EXPECT_TRUE(AllAre(peaks, 16384, 8192));
  EXPECT_TRUE(std::all_of(r.client.queuedWhileShowing.begin(), r.client.queuedWhileShowing.end(),
                          [](int n) { return n == 2; }));
  EXPECT_TRUE(r.events.heard.empty());
  EXPECT_FALSE(r.kept.FeedingSilence());
}

TEST(KeptInput, InputThatStopsArrivingIsSilenceAfter200msAndMetersAgainWhenItComesBack) {
  Rig r;
  r.meter.OpenWaveInput();
  r.Play(40, 16384, 8192);
  r.Measured();
  // Nothing for nearly 200 ms: nothing is shown.
  r.Play(14);
  EXPECT_TRUE(r.Measured().empty());
  EXPECT_FALSE(r.kept.FeedingSilence());
  // Then silence, one buffer every 12.5 ms: 0.8 s of it.
  r.Play(2 + 64);
  const std::vector<BlockPeaks> silence = r.Measured();
  EXPECT_TRUE(r.kept.FeedingSilence());
  EXPECT_NEAR(static_cast<double>(silence.size()), 64.0, 1.0);
  EXPECT_TRUE(AllSilent(silence));
  // Sound again: only sound is shown, no silence between its buffers.
  r.Play(40, 1000, 2000);
  const std::vector<BlockPeaks> sound = r.Measured();
  EXPECT_FALSE(r.kept.FeedingSilence());
  EXPECT_NEAR(static_cast<double>(sound.size()), 40.0, 1.0);
  EXPECT_TRUE(AllAre(sound, 1000, 2000));
  // A stall is not a loss: nothing to tell.
  EXPECT_TRUE(r.events.heard.empty());
  EXPECT_EQ(r.server.opens, 1);
}

TEST(KeptInput, ALostInputIsToldOnceFedAsSilenceOpenedAgainOnceASecondAndToldBackAtItsFirstSound) {
  Rig r;
  r.meter.OpenWaveInput();
  r.Play(40, 16384, 8192);
  r.Measured();
  r.server.Vanish();
  // 3.5 s without a server: silence all along, told once.
  r.Play(280);
  const std::vector<BlockPeaks> silence = r.Measured();
  EXPECT_NEAR(static_cast<double>(silence.size()), 280.0, 2.0);
  EXPECT_TRUE(AllSilent(silence));
  EXPECT_EQ(r.events.heard, std::vector<std::string>{"lost 6"});
  EXPECT_EQ(r.server.DevicesOpen(), 0u);  // the lost device was closed
  // The server comes back: within a second the input is open again, and
  // its first sound is told.
  r.server.up = true;
  r.Play(80);
  EXPECT_EQ(r.server.opens, 2);
  EXPECT_EQ(r.events.heard, std::vector<std::string>{"lost 6"});
  r.Play(40, 1000, 2000);
  EXPECT_EQ(r.events.heard, (std::vector<std::string>{"lost 6", "back"}));
  const std::vector<BlockPeaks> after = r.Measured();
  EXPECT_TRUE(AllAre(std::vector<BlockPeaks>(after.end() - 30, after.end()), 1000, 2000));
  EXPECT_EQ(r.server.DevicesOpen(), 1u);
}

TEST(KeptInput, AnInputThatCannotBeOpenedAtTheStartIsToldAndTriedAgain) {
  Rig r;
  r.server.up = false;
  r.meter.OpenWaveInput();  // the meter's open succeeds all the same
  EXPECT_EQ(r.events.heard, std::vector<std::string>{"lost 2"});
  r.Play(160);
  EXPECT_TRUE(AllSilent(r.Measured()));
  r.server.up = true;
  r.Play(80);
  r.Play(20, 300, 400);
  EXPECT_EQ(r.events.heard, (std::vector<std::string>{"lost 2", "back"}));
  EXPECT_FALSE(r.Measured().empty());
}

// A close must complete whatever the input is doing: the meter's drain
// gets its buffers back, the close is granted, and no device of the real
// input stays open.
TEST(KeptInput, TheMeterClosesInEveryState) {
  struct Case {
    const char* state;
    std::function<void(Rig&)> reach;
  };
  const std::vector<Case> cases = {
      {"recording", [](Rig& r) { r.Play(10, 100, 100); }},
      {"stalled", [](Rig& r) { r.Play(40); }},
      {"lost", [](Rig& r) {
         r.server.Vanish();
         r.Play(10);
       }},
      {"just lost, its buffers not yet back", [](Rig& r) { r.server.Vanish(); }},
      {"opened again, no sound yet", [](Rig& r) {
         r.server.Vanish();
         r.Play(10);
         r.server.up = true;
         r.Play(90);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Rig r;
    r.meter.OpenWaveInput();
    c.reach(r);
    EXPECT_FALSE(r.meter.CloseQuery());
    r.timers.RunFor(0.5);
    EXPECT_EQ(r.client.grantedCloses, 1);
    EXPECT_FALSE(r.meter.DeviceOpen());
    EXPECT_EQ(r.server.DevicesOpen(), 0u);
    // Nothing more comes after the close.
    const size_t shown = r.client.measured.size();
    r.timers.RunFor(3);
    EXPECT_EQ(r.client.measured.size(), shown);
  }
}

// Where an input just stops when its device goes away, two seconds with
// nothing count as a loss: the device is opened again.
TEST(KeptInput, WhereAnInputJustStopsTwoSecondsWithNothingOpenItAgain) {
  Rig r({0.2, 1.0, 2.0});
  r.meter.OpenWaveInput();
  r.Play(40, 16384, 8192);
  r.Play(160 + 2);
  EXPECT_EQ(r.events.heard, std::vector<std::string>{"lost 0 reopened"});
  EXPECT_EQ(r.server.opens, 2);
  EXPECT_EQ(r.server.DevicesOpen(), 1u);
  r.Play(10, 500, 500);
  EXPECT_EQ(r.events.heard, (std::vector<std::string>{"lost 0 reopened", "back"}));
}

}  // namespace
