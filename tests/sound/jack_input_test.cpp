// The JACK input recording from real JACK servers on the dummy backend (the
// test servers at 48 and 44.1 kHz, and private ones that a test may stop or
// kill), fed by the tests' own tone client, and read as the meter reads:
// the 16-bit samples of each buffer and the needles through the metering
// core.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "meter/sound_input.h"
#include "metering/meter_core.h"
#include "tests/support/poll_event_loop.h"
#include "platform/linux/sound/jack/jack_wave_in.h"
#include "tests/meter/recording_client.h"
#include "tests/sound/jack_helpers.h"
#include "tests/sound/sound_helpers.h"

namespace {

using namespace wave;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What one returned buffer held: its header, the extremes of its samples on
// each channel, and the needles after the meter measured it (calibration
// -12, A and B).
struct Arrival {
  uintptr_t tag;
  uint32_t bytes;
  uint32_t flags;
  int16_t highestA, lowestA, highestB, lowestB;
  int risesA;  // times A went from below zero to zero or above, since the last buffer's last sample
  MeterReading left, right;

  int32_t PeakA() const { return std::max<int32_t>(highestA, -int32_t{lowestA}); }
  int32_t PeakB() const { return std::max<int32_t>(highestB, -int32_t{lowestB}); }
};

// Records through a JackWaveIn as the meter does: three buffers queued, each
// returned one measured and, while `replacing`, replaced at once.
class JackRecorder {
 public:
  explicit JackRecorder(JackConnections connections) : waveIn(loop, std::move(connections)) {
    core.BuildScaleTable();
    core.ResetReadings();
  }

  MMRESULT Open() {
    return waveIn.waveInOpen(
        &device, 0, &MeterCaptureFormat,
        [this](HWAVEIN, WAVEHDR* h) {
          Note(*h);
          returned.push_back(h);
          if (!replacing) return;
          EXPECT_EQ(waveIn.waveInUnprepareHeader(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
          QueueNew();
        },
        CALLBACK_WINDOW);
  }

  // Opens, queues three buffers and starts.
  void Begin() {
    ASSERT_EQ(Open(), MMSYSERR_NOERROR) << waveIn.ErrorText();
    for (int i = 0; i < 3; ++i) QueueNew();
    ASSERT_EQ(waveIn.waveInStart(device), MMSYSERR_NOERROR);
  }

  WAVEHDR* QueueNew() {
    buffers.push_back(std::make_unique<TestBuffer>(nextTag++));
    WAVEHDR* h = &buffers.back()->header;
    EXPECT_EQ(waveIn.waveInPrepareHeader(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveIn.waveInAddBuffer(device, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    return h;
  }

  void Record(std::chrono::milliseconds span) { loop.RunFor(span); }

  // Waits until this many buffers have come back, or the time is up.
  void RecordUntil(size_t count, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (arrivals.size() < count && Clock::now() < until) loop.RunOnce(50ms);
  }

  // Resets, takes the buffers back and closes; returns the close's result.
  MMRESULT Finish() {
    filled = arrivals.size();
    replacing = false;
    waveIn.waveInReset(device);
    Record(100ms);
    for (WAVEHDR* h : returned) waveIn.waveInUnprepareHeader(device, h, sizeof(WAVEHDR));
    return waveIn.waveInClose(device);
  }

  PollEventLoop loop;
  JackWaveIn waveIn;
  MeterCore core;
  HWAVEIN device = nullptr;
  bool replacing = true;
  std::deque<std::unique_ptr<TestBuffer>> buffers;
  uintptr_t nextTag = 0;
  std::vector<Arrival> arrivals;
  size_t filled = 0;  // the buffers that came back before the reset
  std::vector<WAVEHDR*> returned;

  // The buffers recorded after the first half second (the tone has reached
  // the meter by then, through the resampler too) and before the reset.
  std::vector<Arrival> Steady() const {
    const size_t end = filled != 0 ? filled : arrivals.size();
    return end > 40 ? std::vector<Arrival>(arrivals.begin() + 40, arrivals.begin() + static_cast<ptrdiff_t>(end))
                    : std::vector<Arrival>{};
  }

 private:
  void Note(const WAVEHDR& h) {
    Arrival a{h.dwUser, h.dwBytesRecorded, h.dwFlags, INT16_MIN, INT16_MAX, INT16_MIN, INT16_MAX, 0, 0, 0};
    const auto* bytes = reinterpret_cast<const uint8_t*>(h.lpData);
    for (uint32_t i = 0; i + 4 <= h.dwBytesRecorded; i += 4) {
      const auto sampleA = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
      const auto sampleB = static_cast<int16_t>(bytes[i + 2] | bytes[i + 3] << 8);
      if (lastA_ < 0 && sampleA >= 0) ++a.risesA;
      lastA_ = sampleA;
      a.highestA = std::max(a.highestA, sampleA);
      a.lowestA = std::min(a.lowestA, sampleA);
      a.highestB = std::max(a.highestB, sampleB);
      a.lowestB = std::min(a.lowestB, sampleB);
    }
    const BufferReading reading =
        core.Measure(std::span<const uint8_t, BytesPerBuffer>(bytes, BytesPerBuffer), -12, ChannelMode::AB);
    a.left = reading.left;
    a.right = reading.right;
    arrivals.push_back(a);
  }

  int16_t lastA_ = 0;
};

size_t Count(const std::filesystem::path& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// The tone at each rate, read as the meter reads it. At 48 kHz the samples
// arrive as PulseAudio would convert them (1.0 and beyond clip to 32767,
// -1.0 and beyond to -32768, halves round to even); at any other rate they
// are resampled to 48 kHz, and the needles stand within one scale unit of
// where the same tone at 48 kHz puts them.
TEST(JackInput, ReadsTheToneAtEachRateAsTheMeterWould) {
  struct Case {
    const char* what;
    unsigned rate;
    bool privateServer;  // one of the test's own: the fixtures run 48 and 44.1 kHz
    float amplitudeA, amplitudeB;
    // At 48 kHz, each buffer's exact extremes; elsewhere the peaks within
    // 0.5 % of A's and B's.
    int16_t highestA, lowestA, highestB, lowestB;
  };
  const Case cases[] = {
      {"-6 and -12 dBFS at 48 kHz", 48000, false, 0.5f, 0.25f, 16384, -16384, 8192, -8192},
      {"beyond full scale, and 2.5 steps (halves to even) at 48 kHz", 48000, false, 1.5f, 2.5f / 32768, 32767,
       -32768, 2, -2},
      {"-6 and -12 dBFS at 44.1 kHz", 44100, false, 0.5f, 0.25f, 16384, -16384, 8192, -8192},
      {"-6 and -12 dBFS at 96 kHz", 96000, true, 0.5f, 0.25f, 16384, -16384, 8192, -8192},
  };
  ScratchDir scratch;
  MeterReading leftAt48k = 0;
  MeterReading rightAt48k = 0;
  size_t threadsWhileRecording = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PrivateJackServer> own;
    if (c.privateServer) {
      own = std::make_unique<PrivateJackServer>(scratch.path(), c.rate);
      UseJackServer(own->name());
    } else {
      UseJackServer(JackTestServer(c.rate));
    }
    JackTone tone("tone", c.amplitudeA, c.amplitudeB);
    JackRecorder recorder(JackConnections::Ports(tone.PortA(), tone.PortB()));
    recorder.Begin();
    recorder.RecordUntil(200, 10s);
    // Every thread but the test's own is libjack's: the resampler runs on
    // the loop's thread.
    const size_t threads = Count("/proc/self/task");
    if (threadsWhileRecording == 0) threadsWhileRecording = threads;
    EXPECT_EQ(threads, threadsWhileRecording);
    EXPECT_EQ(recorder.Finish(), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.waveIn.Counters().Overruns, 0u);

    const std::vector<Arrival> steady = recorder.Steady();
    ASSERT_GE(steady.size(), 150u);
    // The tone's pitch, from its periods over the whole stretch: 1 kHz at
    // 48 000 frames a second, whatever the server's rate.
    int rises = 0;
    for (const Arrival& a : steady) rises += a.risesA;
    EXPECT_NEAR(rises * 48000.0 / (600.0 * static_cast<double>(steady.size())), 1000.0, 5.0);
    for (const Arrival& a : steady) {
      ASSERT_EQ(a.bytes, 2400u);
      if (c.rate == 48000) {
        ASSERT_EQ(a.highestA, c.highestA) << "buffer " << a.tag;
        ASSERT_EQ(a.lowestA, c.lowestA) << "buffer " << a.tag;
        ASSERT_EQ(a.highestB, c.highestB) << "buffer " << a.tag;
        ASSERT_EQ(a.lowestB, c.lowestB) << "buffer " << a.tag;
      } else {
        ASSERT_NEAR(a.PeakA(), c.highestA, c.highestA / 200) << "buffer " << a.tag;
        ASSERT_NEAR(a.PeakB(), c.highestB, c.highestB / 200) << "buffer " << a.tag;
      }
    }
    if (c.rate == 48000 && c.amplitudeA == 0.5f) {
      // A steady tone holds the needles still.
      leftAt48k = steady.back().left;
      rightAt48k = steady.back().right;
      for (const Arrival& a : steady) {
        EXPECT_EQ(a.left, leftAt48k);
        EXPECT_EQ(a.right, rightAt48k);
      }
      EXPECT_GT(leftAt48k, rightAt48k);
    } else if (c.rate != 48000) {
      ASSERT_NE(leftAt48k, 0);
      for (const Arrival& a : steady) {
        ASSERT_NEAR(a.left, leftAt48k, 1) << "buffer " << a.tag;
        ASSERT_NEAR(a.right, rightAt48k, 1) << "buffer " << a.tag;
      }
    }
  }
}

// Where the meter's two ports are connected: to the first two physical
// capture ports, to the ports named (in their order: A's first), or to
// nothing. Either way buffers come, and the close leaves no port behind.
TEST(JackInput, ConnectsItsPortsAsToldAndRecordsEitherWay) {
  UseJackServer(JackTestServer(48000));
  JackTone tone("tone", 0.5f, 0.125f);
  struct Case {
    const char* what;
    JackConnections connections;
    std::vector<std::string> toA, toB;
    int32_t peakA, peakB;
  };
  const Case cases[] = {
      {"the first two physical capture ports (silent on the dummy backend)", JackConnections::FirstPhysicalCapture(),
       {"system:capture_1"}, {"system:capture_2"}, 0, 0},
      {"two ports, crossed", JackConnections::Ports(tone.PortB(), tone.PortA()), {tone.PortB()}, {tone.PortA()}, 4096,
       16384},
      {"nothing", JackConnections::Nothing(), {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JackRecorder recorder(c.connections);
    recorder.Begin();
    const auto graph = JackGraph();
    ASSERT_TRUE(graph.contains("Quorvel:A") && graph.contains("Quorvel:B"));
    EXPECT_EQ(graph.at("Quorvel:A"), c.toA);
    EXPECT_EQ(graph.at("Quorvel:B"), c.toB);
    recorder.RecordUntil(60, 5s);
    EXPECT_EQ(recorder.Finish(), MMSYSERR_NOERROR);
    EXPECT_EQ(MeterPorts(), std::vector<std::string>{});
    const std::vector<Arrival> steady = recorder.Steady();
    ASSERT_FALSE(steady.empty());
    for (const Arrival& a : steady) {
      EXPECT_EQ(a.PeakA(), c.peakA);
      EXPECT_EQ(a.PeakB(), c.peakB);
    }
  }
}

// An open that cannot be made fails, says why in one line (naming the port
// that is the cause) and leaves nothing registered with the server; with no
// server, none is started.
TEST(JackInput, AnOpenThatFailsSaysWhyInOneLine) {
  UseJackServer(JackTestServer(48000));
  struct Case {
    const char* what;
    const char* server;  // null: the test server
    JackConnections connections;
    MMRESULT result;
    std::string text;
  };
  const Case cases[] = {
      {"no such port for A", nullptr, JackConnections::Ports("nosuch:out", "system:capture_2"), MMSYSERR_BADDEVICEID,
       "JACK has no port \"nosuch:out\""},
      {"no such port for B", nullptr, JackConnections::Ports("system:capture_1", "system:capture_9"),
       MMSYSERR_BADDEVICEID, "JACK has no port \"system:capture_9\""},
      {"an input port", nullptr, JackConnections::Ports("system:capture_1", "system:playback_1"),
       MMSYSERR_BADDEVICEID, "JACK port \"system:playback_1\" is an input: it cannot feed the meter"},
      {"no server", "quorvel-test-no-such-server", JackConnections::FirstPhysicalCapture(), MMSYSERR_BADDEVICEID,
       "no JACK server is running (server \"quorvel-test-no-such-server\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseJackServer(c.server ? c.server : JackTestServer(48000));
    JackRecorder recorder(c.connections);
    EXPECT_EQ(recorder.Open(), c.result);
    EXPECT_EQ(recorder.device, nullptr);
    EXPECT_EQ(recorder.waveIn.ErrorText(), c.text);
    UseJackServer(JackTestServer(48000));
    EXPECT_EQ(MeterPorts(), std::vector<std::string>{});
  }
  // And the failed open above started no server of that name.
  UseJackServer("quorvel-test-no-such-server");
  EXPECT_FALSE(JackWaveIn::ServerRuns());
  EXPECT_NE(RunProgram({"jack_lsp"}), 0);
}

// Whether a server runs, and the ports that can feed the meter, asked
// without ever starting a server.
TEST(JackInput, TellsWhetherAServerRunsAndListsItsSourcePorts) {
  UseJackServer(JackTestServer(48000));
  EXPECT_TRUE(JackWaveIn::ServerRuns());
  {
    JackTone tone("tone", 0.5f, 0.5f);
    const std::vector<JackSourcePort> expected{
        {"system:capture_1", true}, {"system:capture_2", true}, {tone.PortA(), false}, {tone.PortB(), false}};
    EXPECT_EQ(JackWaveIn::SourcePorts(), expected);
  }
  EXPECT_EQ(MeterPorts(), std::vector<std::string>{});

  UseJackServer("quorvel-test-no-such-server");
  EXPECT_FALSE(JackWaveIn::ServerRuns());
  EXPECT_EQ(JackWaveIn::SourcePorts(), std::vector<JackSourcePort>{});
  EXPECT_NE(RunProgram({"jack_lsp"}), 0) << "a server was started";
}

// A window that falls behind: sound waits in the ring, which holds at least
// 200 ms, and comes late; beyond that, what did not fit is counted as
// overruns, and recording goes on.
TEST(JackInput, ALateWindowDelaysSoundWithinTheRingAndCountsWhatDidNotFit) {
  UseJackServer(JackTestServer(48000));
  struct Case {
    std::chrono::milliseconds busy;
    bool lost;
  };
  for (const Case c : {Case{150ms, false}, Case{1500ms, true}}) {
    SCOPED_TRACE(c.busy.count());
    JackRecorder recorder(JackConnections::Nothing());
    recorder.Begin();
    recorder.RecordUntil(20, 5s);
    const auto start = Clock::now();
    const size_t before = recorder.arrivals.size();
    std::this_thread::sleep_for(c.busy);
    recorder.Record(1000ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto came = static_cast<double>(recorder.arrivals.size() - before);
    EXPECT_EQ(recorder.waveIn.Counters().Overruns > 0, c.lost);
    // What waited: the busy time's sound, or as much as the ring holds.
    EXPECT_GE(recorder.waveIn.Counters().MostFramesHeld, c.lost ? 9600u : 4800u);
    if (c.lost) {
      EXPECT_LT(came, seconds / 0.0125 - 40);  // more than half a second lost
      EXPECT_GT(came, 50);                     // and recording went on
    }
    EXPECT_EQ(recorder.Finish(), MMSYSERR_NOERROR);
  }
}

// The server going away under a recording, stopped or killed: the queued
// buffers come back, and every later prepare, add or start fails with
// MMSYSERR_NODRIVER; the device still closes, and says why it stopped.
TEST(JackServerLoss, TheQueuedBuffersComeBackThenEveryCallFailsWithNoDriver) {
  for (const int signo : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signo == SIGTERM ? "stopped" : "killed");
    ScratchDir scratch;
    PrivateJackServer server(scratch.path(), 48000);
    UseJackServer(server.name());
    JackRecorder recorder(JackConnections::FirstPhysicalCapture());
    recorder.Begin();
    recorder.RecordUntil(20, 5s);
    ASSERT_GE(recorder.arrivals.size(), 20u);
    // One buffer prepared but not yet added, as the cycle holds one between
    // its prepare and its add.
    TestBuffer spare(999);
    ASSERT_EQ(recorder.waveIn.waveInPrepareHeader(recorder.device, &spare.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);

    recorder.replacing = false;
    const size_t before = recorder.arrivals.size();
    server.End(signo);
    recorder.RecordUntil(before + 3, 10s);
    recorder.Record(200ms);
    ASSERT_EQ(recorder.arrivals.size(), before + 3);
    for (size_t i = before; i < recorder.arrivals.size(); ++i)
      EXPECT_EQ(recorder.arrivals[i].flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(recorder.waveIn.ErrorText(), "the JACK server has shut down");

    TestBuffer fresh(1000);
    EXPECT_EQ(recorder.waveIn.waveInPrepareHeader(recorder.device, &fresh.header, sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    EXPECT_EQ(recorder.waveIn.waveInAddBuffer(recorder.device, &spare.header, sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    EXPECT_EQ(recorder.waveIn.waveInStart(recorder.device), MMSYSERR_NODRIVER);
    EXPECT_EQ(recorder.waveIn.waveInUnprepareHeader(recorder.device, &spare.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.Finish(), MMSYSERR_NOERROR);
  }
}

// The same as the meter sees it: its cycle's next prepare fails, and the
// error box ends the program with status 1.
TEST(JackServerLoss, TheMetersCycleShowsTheErrorBoxAndEndsTheProgram) {
  ScratchDir scratch;
  PrivateJackServer server(scratch.path(), 48000);
  UseJackServer(server.name());
  PollEventLoop loop;
  JackWaveIn waveIn(loop, JackConnections::FirstPhysicalCapture());
  RecordingClient client;
  SoundInput input(waveIn, client);
  client.input = &input;
  input.OpenWaveInput();
  ASSERT_TRUE(client.boxes.empty());
  auto until = Clock::now() + 5s;
  while (client.measured.size() < 20 && Clock::now() < until) loop.RunOnce(50ms);
  ASSERT_GE(client.measured.size(), 20u);

  server.End(SIGKILL);
  int status = -1;
  until = Clock::now() + 10s;
  try {
    while (Clock::now() < until) loop.RunOnce(50ms);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  EXPECT_EQ(status, 1);
  ASSERT_EQ(client.boxes.size(), 1u);
  EXPECT_EQ(client.boxes[0].first, "In Prepare error 2");
  EXPECT_EQ(client.boxes[0].second, " Peak Programme Meter Error");
}

// A device closed and another opened on the same input, as a meter that
// keeps running reopens a lost input: each open is a client named
// "Quorvel" of its own, and each close leaves no port, thread or descriptor
// behind.
TEST(JackInput, ClosesAndReopensOnTheSameInputLeavingNothingBehind) {
  UseJackServer(JackTestServer(44100));
  JackTone tone("tone", 0.5f, 0.25f);
  JackRecorder recorder(JackConnections::Ports(tone.PortA(), tone.PortB()));
  size_t threads = 0;
  size_t descriptors = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    recorder.arrivals.clear();
    recorder.filled = 0;
    recorder.returned.clear();
    recorder.replacing = true;
    recorder.Begin();
    EXPECT_EQ(JackGraph()["Quorvel:A"], std::vector<std::string>{tone.PortA()});
    recorder.RecordUntil(60, 5s);
    ASSERT_GE(recorder.arrivals.size(), 60u);
    EXPECT_NEAR(recorder.Steady().back().PeakA(), 16384, 82);
    ASSERT_EQ(recorder.Finish(), MMSYSERR_NOERROR);
    EXPECT_EQ(MeterPorts(), std::vector<std::string>{});
    // The first round leaves what libjack keeps for the process (its shared
    // memory registry); the later ones leave nothing more.
    if (round == 1) {
      threads = Count("/proc/self/task");
      descriptors = Count("/proc/self/fd");
    } else if (round > 1) {
      EXPECT_EQ(Count("/proc/self/task"), threads);
      EXPECT_EQ(Count("/proc/self/fd"), descriptors);
    }
  }
}

}  // namespace
