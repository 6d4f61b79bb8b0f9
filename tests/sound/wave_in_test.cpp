// The wave inputs recording from a real sound server (PulseAudio, or
// PipeWire through pipewire-pulse), whose null sink's monitor is the default
// source, while a known square wave plays into it: the input through the
// PulseAudio protocol, and ALSA's "default" (here through the pulse plugin).
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <type_traits>
#include <thread>
#include <vector>

#include "meter/sound_input.h"
#include "metering/block_analysis.h"
#include "metering/scale_law.h"
#include "platform/linux/sound/alsa/alsa_wave_in.h"
#include "platform/linux/sound/pulse/pulse_wave_in.h"
#include "platform/linux/fltk/fltk_event_loop.h"
#include "tests/support/poll_event_loop.h"
#include "tests/meter/recording_client.h"
#include "tests/sound/sound_helpers.h"

namespace {

using namespace wave;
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
                      ChannelMode::AB)
      .PeakA;
}

template <typename Input>
class Recording : public ::testing::Test {
 protected:
  // Each returned buffer is noted and, while `replacing`, replaced by a new
  // one at once, as the meter does.
  void Open() {
    ASSERT_EQ(waveIn.waveInOpen(nullptr, 0, &MeterCaptureFormat, {}, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    ASSERT_EQ(waveIn.waveInOpen(
                  &device, 0, &MeterCaptureFormat,
                  [this](HWAVEIN, WAVEHDR* h) {
                    arrivals.push_back(
                        {Clock::now(), h->dwUser, h->dwBytesRecorded, h->dwFlags,
                         AnalyseBlock(std::span<const uint8_t, BytesPerBuffer>(
                                          reinterpret_cast<const uint8_t*>(h->lpData),
                                          BytesPerBuffer),
                                      ChannelMode::AB)});
                    returned.push_back(h);
                    if (!replacing) return;
                    EXPECT_EQ(waveIn.waveInUnprepareHeader(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
                    QueueNew();
                  },
                  CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
  }

  void QueueNew() {
    buffers.push_back(std::make_unique<TestBuffer>(nextTag++));
    WAVEHDR* h = &buffers.back()->header;
    EXPECT_EQ(waveIn.waveInPrepareHeader(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveIn.waveInAddBuffer(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  // Runs the loop, as the window's thread does, for a while.
  void Record(std::chrono::milliseconds span) { loop.RunFor(span); }

  ScratchDir scratch;
  PollEventLoop loop;
  Input waveIn{loop};
  HWAVEIN device = nullptr;
  bool replacing = true;
  std::deque<std::unique_ptr<TestBuffer>> buffers;
  uintptr_t nextTag = 0;
  std::vector<Arrival> arrivals;
  std::vector<WAVEHDR*> returned;
};

using Inputs = ::testing::Types<PulseWaveIn, AlsaWaveIn>;
struct InputNames {
  template <typename Input>
  static std::string GetName(int) {
    return std::is_same_v<Input, PulseWaveIn> ? "PulseProtocol" : "Alsa";
  }
};
TYPED_TEST_SUITE(Recording, Inputs, InputNames);

// Each input records the meter's format and no other: the query and the
// open both answer another with WAVERR_BADFORMAT and open nothing.
TYPED_TEST(Recording, AnyFormatButTheMetersIsRefused) {
  struct OtherFormat {
    const char* what;
    WAVEFORMATEX format;
  };
  const OtherFormat others[] = {
      {"44 100 Hz", {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}},
      {"one channel", {WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0}},
      {"8-bit", {WAVE_FORMAT_PCM, 2, 48000, 96000, 2, 8, 0}},
      {"24-bit", {WAVE_FORMAT_PCM, 2, 48000, 288000, 6, 24, 0}},
      {"not PCM", {3, 2, 48000, 384000, 8, 32, 0}},
  };
  for (const OtherFormat& other : others) {
    EXPECT_EQ(this->waveIn.waveInOpen(nullptr, 0, &other.format, {}, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT)
        << other.what;
    HWAVEIN device = nullptr;
    EXPECT_EQ(this->waveIn.waveInOpen(&device, 0, &other.format, [](HWAVEIN, WAVEHDR*) {}, CALLBACK_WINDOW),
              WAVERR_BADFORMAT)
        << other.what;
    EXPECT_EQ(device, nullptr) << other.what;
  }
}

TYPED_TEST(Recording, BuffersComeEvery12_5msInOrderCarryingTheToneUnchanged) {
  this->Open();
  for (int i = 0; i < 3; ++i) this->QueueNew();
  ASSERT_EQ(this->waveIn.waveInStart(this->device), MMSYSERR_NOERROR);
  {
    SquareWavePlayer tone(this->scratch.path(), 16384, 8192, 12);
    this->Record(11000ms);
  }
  ASSERT_GT(this->arrivals.size(), 800u);

  // Every buffer full, done, and handed back in the order it was added.
  for (size_t i = 0; i < this->arrivals.size(); ++i) {
    EXPECT_EQ(this->arrivals[i].tag, i);
    EXPECT_EQ(this->arrivals[i].bytes, 2400u);
    EXPECT_EQ(this->arrivals[i].flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }

  // The pace over the last ten seconds: 80 buffers a second.
  const auto& last = this->arrivals.back();
  size_t first = 0;
  while (last.when - this->arrivals[first].when > 10s) ++first;
  const double meanMs =
      std::chrono::duration<double, std::milli>(last.when - this->arrivals[first].when).count() /
      static_cast<double>(this->arrivals.size() - 1 - first);
  EXPECT_NEAR(meanMs, 12.5, 0.1);

  // Once the tone runs, the blocks carry its amplitude on the right channels.
  const BlockPeaks tonePeaks{SteadyPeak(16384), SteadyPeak(8192)};
  EXPECT_EQ(tonePeaks.PeakA, 16365);
  int longestRun = 0;
  int run = 0;
  for (const Arrival& a : this->arrivals) {
    EXPECT_LE(a.peaks.PeakA, tonePeaks.PeakA);
    run = a.peaks == tonePeaks ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
  }
  EXPECT_GT(longestRun, 150);
}

TYPED_TEST(Recording, AResetHandsBackEveryQueuedBufferAfterItReturns) {
  this->Open();
  for (int i = 0; i < 3; ++i) this->QueueNew();
  ASSERT_EQ(this->waveIn.waveInStart(this->device), MMSYSERR_NOERROR);
  this->Record(300ms);
  ASSERT_GT(this->arrivals.size(), 10u);
  EXPECT_EQ(this->waveIn.waveInClose(this->device), WAVERR_STILLPLAYING);

  const size_t before = this->arrivals.size();
  this->replacing = false;
  ASSERT_EQ(this->waveIn.waveInReset(this->device), MMSYSERR_NOERROR);
  EXPECT_EQ(this->arrivals.size(), before);  // nothing handled within the call
  this->Record(300ms);
  ASSERT_EQ(this->arrivals.size(), before + 3);
  for (size_t i = before; i < this->arrivals.size(); ++i) {
    EXPECT_EQ(this->arrivals[i].tag, this->arrivals[i - 1].tag + 1);
    EXPECT_EQ(this->arrivals[i].flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_LE(this->arrivals[i].bytes, 2400u);
  }
  // Recording has stopped: nothing more comes, and the this->device closes.
  this->Record(200ms);
  EXPECT_EQ(this->arrivals.size(), before + 3);
  for (size_t i = before; i < this->returned.size(); ++i)
    EXPECT_EQ(this->waveIn.waveInUnprepareHeader(this->device, this->returned[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(this->waveIn.waveInClose(this->device), MMSYSERR_NOERROR);
  EXPECT_EQ(this->waveIn.waveInClose(this->device), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(this->waveIn.Counters().Overruns, 0u);
}

// A window that falls behind: sound waits in the input and is delivered
// late; nothing is lost within the 200 ms the input holds.
TYPED_TEST(Recording, ALateReplacementDelaysSoundButLosesNone) {
  this->Open();
  for (int i = 0; i < 3; ++i) this->QueueNew();
  ASSERT_EQ(this->waveIn.waveInStart(this->device), MMSYSERR_NOERROR);
  this->Record(500ms);
  const auto start = this->arrivals.front().when;
  std::this_thread::sleep_for(150ms);  // within the 37.5 ms queued and the 200 ms held
  this->Record(500ms);
  const double seconds = std::chrono::duration<double>(this->arrivals.back().when - start).count();
  EXPECT_NEAR(static_cast<double>(this->arrivals.size() - 1), seconds / 0.0125, 4);
  EXPECT_EQ(this->waveIn.Counters().Overruns, 0u);

  this->replacing = false;
  this->waveIn.waveInReset(this->device);
  this->Record(100ms);
  for (WAVEHDR* h : this->returned) this->waveIn.waveInUnprepareHeader(this->device, h, sizeof(WAVEHDR));
  EXPECT_EQ(this->waveIn.waveInClose(this->device), MMSYSERR_NOERROR);
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// The input needs nothing of the system beyond what the sound library takes
// for itself: with not one descriptor to spare it still records, and the
// close handshake still completes, rather than leaving the window to wait
// for a buffer that never comes.
TYPED_TEST(Recording, RecordsAndClosesWithNoDescriptorToSpare) {
  // Once, to learn how many descriptors the library takes while recording.
  const size_t before = OpenDescriptors();
  this->Open();
  size_t most = OpenDescriptors();
  for (int i = 0; i < 3; ++i) this->QueueNew();
  ASSERT_EQ(this->waveIn.waveInStart(this->device), MMSYSERR_NOERROR);
  this->Record(300ms);
  most = std::max(most, OpenDescriptors());
  this->replacing = false;
  ASSERT_EQ(this->waveIn.waveInReset(this->device), MMSYSERR_NOERROR);
  this->Record(100ms);
  for (WAVEHDR* h : this->returned) this->waveIn.waveInUnprepareHeader(this->device, h, sizeof(WAVEHDR));
  ASSERT_EQ(this->waveIn.waveInClose(this->device), MMSYSERR_NOERROR);
  const size_t libraryTakes = most - before;
  this->arrivals.clear();
  this->returned.clear();
  this->replacing = true;

  // Every free descriptor taken but those, under a modest limit.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> taken;
  struct Restore {
    rlimit limit;
    std::vector<int>& taken;
    ~Restore() {
      for (int fd : taken) close(fd);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  } restore{saved, taken};
  rlimit modest = saved;
  modest.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &modest), 0);
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  for (size_t i = 0; i < libraryTakes; ++i) {
    close(taken.back());
    taken.pop_back();
  }

  this->Open();
  for (int i = 0; i < 3; ++i) this->QueueNew();
  ASSERT_EQ(this->waveIn.waveInStart(this->device), MMSYSERR_NOERROR);
  this->Record(1000ms);
  EXPECT_EQ(dup(0), -1) << "no descriptor is left";
  EXPECT_GT(this->arrivals.size(), 60u);
  this->replacing = false;
  ASSERT_EQ(this->waveIn.waveInReset(this->device), MMSYSERR_NOERROR);
  this->Record(100ms);
  for (WAVEHDR* h : this->returned) this->waveIn.waveInUnprepareHeader(this->device, h, sizeof(WAVEHDR));
  EXPECT_EQ(this->waveIn.waveInClose(this->device), MMSYSERR_NOERROR);
}

// The meter's own cycle over the real input, read from the FLTK loop, then
// the close handshake.
template <typename Input>
class MeterCycle : public ::testing::Test {};
TYPED_TEST_SUITE(MeterCycle, Inputs, InputNames);

TYPED_TEST(MeterCycle, RunsThroughTheFltkLoopAndClosesInOrder) {
  FltkEventLoop loop;
  TypeParam waveIn(loop);
  RecordingClient client;
  SoundInput input(waveIn, client);
  client.input = &input;
  std::vector<std::thread::id> passThreads;
  client.onShow = [&] { passThreads.push_back(std::this_thread::get_id()); };

  input.OpenWaveInput();
  ASSERT_TRUE(client.boxes.empty());
  EXPECT_EQ(input.BuffersQueued(), 3);
  const auto deadline = Clock::now() + 10s;
  while (client.measured.size() < 40 && Clock::now() < deadline) Fl::wait(0.1);
  ASSERT_GE(client.measured.size(), 40u);

  EXPECT_FALSE(input.CloseQuery());
  while (client.grantedCloses == 0 && Clock::now() < deadline) Fl::wait(0.1);
  EXPECT_EQ(client.grantedCloses, 1);
  EXPECT_EQ(client.closeCalls, 1);
  EXPECT_EQ(input.BuffersQueued(), 0);
  EXPECT_FALSE(input.DeviceOpen());
  // Every pass ran on this, the FLTK, thread.
  EXPECT_EQ(passThreads, std::vector<std::thread::id>(passThreads.size(), std::this_thread::get_id()));
  // Nothing comes after the close.
  const size_t passes = client.measured.size();
  Fl::wait(0.3);
  EXPECT_EQ(client.measured.size(), passes);
  EXPECT_TRUE(client.boxes.empty());
}

}  // namespace
