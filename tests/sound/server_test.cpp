// Starting the input with no sound server, with a server that does not
// answer or has no such source, and a sound server that stops under a
// running input. Each test sets up its own sound environment before ALSA
// first reads its configuration (CTest runs every test in a process of its
// own).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "meter/sound_input.h"
#include "platform/linux/sound/alsa/alsa_wave_in.h"
#include "platform/linux/sound/chosen_wave_in.h"
#include "platform/linux/sound/pulse/pulse_wave_in.h"
#include "tests/meter/recording_client.h"
#include "tests/sound/sound_helpers.h"
#include "tests/support/poll_event_loop.h"

namespace {

using namespace wave;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool MachineHasASoundCard() {
  std::ifstream cards("/proc/asound/cards");
  std::string line;
  return std::getline(cards, line) && line.find("no soundcards") == std::string::npos;
}

// Points the sound clients of this process at dir, never starting a server.
void UseSoundEnvironment(const std::filesystem::path& dir, const std::string& server) {
  std::filesystem::create_directories(dir / "run");
  chmod((dir / "run").c_str(), 0700);
  std::ofstream(dir / "client.conf") << "autospawn = no\n";
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
  setenv("PULSE_SERVER", server.c_str(), 1);
}

std::string TestEnvScript() {
  const char* source = std::getenv("QUORVEL_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/env/testenv.sh";
}

template <typename Input>
class SoundServer : public ::testing::Test {
 protected:
  SoundServer() { client.input = &input; }

  ScratchDir scratch;
  PollEventLoop loop;
  Input waveIn{loop};
  RecordingClient client;
  SoundInput input{waveIn, client};
};

using Inputs = ::testing::Types<PulseWaveIn, AlsaWaveIn>;
struct InputNames {
  template <typename Input>
  static std::string GetName(int) {
    return std::is_same_v<Input, PulseWaveIn> ? "PulseProtocol" : "Alsa";
  }
};
TYPED_TEST_SUITE(SoundServer, Inputs, InputNames);

TYPED_TEST(SoundServer, WithNoServerAndNoCardTheOpenFailsWithTheSecondMessageAndSaysWhy) {
  if (MachineHasASoundCard()) GTEST_SKIP() << "this machine has a sound card";
  UseSoundEnvironment(this->scratch.path(), "unix:" + (this->scratch.path() / "no-server").string());

  int status = -1;
  try {
    this->input.OpenWaveInput();
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  EXPECT_EQ(status, 1);
  ASSERT_EQ(this->client.boxes.size(), 1u);
  EXPECT_EQ(this->client.boxes[0].first,
            "WaveInOpen Error. Soundcard input channel may be in use by another program.");
  EXPECT_EQ(this->client.boxes[0].second, " Peak Programme Meter Error");
  // No sound server was started on the program's behalf.
  EXPECT_FALSE(std::filesystem::exists(this->scratch.path() / "run" / "pulse"));

  // Why, for the user; only the want of a server lets the meter try another
  // way in.
  const OpenFailure& why = this->waveIn.LastOpenFailure();
  if (std::is_same_v<TypeParam, PulseWaveIn>) {
    EXPECT_EQ(why.reason, "no sound server answers the PulseAudio protocol at unix:" +
                              (this->scratch.path() / "no-server").string() + " (Connection refused)");
    EXPECT_TRUE(why.nothingThere);
  } else {
    EXPECT_EQ(why.reason, "ALSA's \"default\" cannot be opened for recording (No such file or directory)");
    EXPECT_FALSE(why.nothingThere);
  }
}

TYPED_TEST(SoundServer, WhenItStopsUnderARunningInputTheNextQueueFailsAndTheProgramEnds) {
  const auto dir = this->scratch.path() / "pulse";
  ASSERT_EQ(RunProgram({TestEnvScript(), "start-sound", dir.string()}), 0);
  UseSoundEnvironment(dir, "unix:" + (dir / "run" / "pulse" / "native").string());

  this->input.OpenWaveInput();
  ASSERT_TRUE(this->client.boxes.empty());
  auto until = Clock::now() + 5s;
  while (this->client.measured.size() < 20 && Clock::now() < until) this->loop.RunOnce(50ms);
  ASSERT_GE(this->client.measured.size(), 20u);

  // The server stops while the meter keeps handling its buffers.
  const pid_t stopper = Spawn({TestEnvScript(), "stop-sound", dir.string()});
  int status = -1;
  until = Clock::now() + 15s;
  try {
    while (Clock::now() < until) this->loop.RunOnce(50ms);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  waitpid(stopper, nullptr, 0);

  EXPECT_EQ(status, 1);
  ASSERT_EQ(this->client.boxes.size(), 1u);
  EXPECT_TRUE(this->client.boxes[0].first == "In Prepare error 2" ||
              this->client.boxes[0].first == "Add buffer error 2")
      << this->client.boxes[0].first;
  EXPECT_EQ(this->client.boxes[0].second, " Peak Programme Meter Error");
}

// A sound server of the test's own.
class PrivateServer {
 public:
  explicit PrivateServer(std::filesystem::path dir) : dir_(std::move(dir)) {
    started_ = RunProgram({TestEnvScript(), "start-sound", dir_.string()}) == 0;
    std::ifstream(dir_ / "pulse.pid") >> pid_;
  }
  ~PrivateServer() {
    Continue();
    RunProgram({TestEnvScript(), "stop-sound", dir_.string()});
  }
  bool Started() const { return started_ && pid_ > 0; }
  std::string Address() const { return "unix:" + (dir_ / "run" / "pulse" / "native").string(); }
  // As a wedged server: its socket still takes connections, but nothing
  // answers on them.
  void Stop() { kill(pid_, SIGSTOP); }
  void Continue() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }

 private:
  std::filesystem::path dir_;
  bool started_ = false;
  pid_t pid_ = -1;
};

// The meter's own order of ways in, opened as the meter opens it.
class MeterInput : public ::testing::Test {
 protected:
  // Opens and, when that worked, closes again; returns the open's result.
  MMRESULT OpenAndClose(ChosenWaveIn& waveIn) {
    HWAVEIN device = nullptr;
    const MMRESULT result = waveIn.waveInOpen(&device, 0, &MeterCaptureFormat, [](HWAVEIN, WAVEHDR*) {}, CALLBACK_WINDOW);
    if (result == MMSYSERR_NOERROR) {
      EXPECT_EQ(waveIn.waveInClose(device), MMSYSERR_NOERROR);
    }
    return result;
  }

  ScratchDir scratch;
  PollEventLoop loop;
  std::vector<std::string> reported;
  ChosenWaveIn::FailureReport report = [this](const OpenFailure& f) { reported.push_back(f.reason); };
};

// What the open comes to with the server there, with a source that is not
// there, and with the server stopped; the last two are the open's failure,
// reported once with the reason, and never passed on to ALSA (which would
// reach the same server, or a wrong input).
TEST_F(MeterInput, AServerThatIsThereIsTakenAndItsFailuresAreTheOpensWithTheirReason) {
  PrivateServer server(scratch.path() / "pulse");
  ASSERT_TRUE(server.Started());
  UseSoundEnvironment(scratch.path() / "pulse", server.Address());
  struct Case {
    const char* what;
    const char* source;  // PULSE_SOURCE, or none
    bool stopped;
    std::string reason;  // "" for a successful open
  };
  const Case cases[] = {
      {"the server's default source", nullptr, false, ""},
      {"a misspelt PULSE_SOURCE", "nullsink.monitr", false,
       "the sound server at " + server.Address() +
           " has no source named \"nullsink.monitr\" (PULSE_SOURCE names it; \"pactl list short sources\" "
           "lists the sources)"},
      {"the server stopped", nullptr, true, "the sound server at " + server.Address() + " did not answer within 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.source) {
      setenv("PULSE_SOURCE", c.source, 1);
    } else {
      unsetenv("PULSE_SOURCE");
    }
    if (c.stopped) server.Stop();
    reported.clear();
    ChosenWaveIn waveIn(ChosenWaveIn::MeterOrder(loop, {}), report);
    const MMRESULT result = OpenAndClose(waveIn);
    if (c.reason.empty()) {
      EXPECT_EQ(result, MMSYSERR_NOERROR);
      EXPECT_EQ(waveIn.ChosenName(), "PulseAudio");
      EXPECT_TRUE(reported.empty());
      continue;
    }
    EXPECT_NE(result, MMSYSERR_NOERROR);
    EXPECT_EQ(waveIn.ChosenName(), "");
    EXPECT_EQ(reported, std::vector<std::string>{c.reason});
    EXPECT_FALSE(waveIn.LastOpenFailure().nothingThere);
  }
  unsetenv("PULSE_SOURCE");
}

TEST_F(MeterInput, WithNoServerItTriesJackThenAlsaAndReportsWhyEachWayInFailed) {
  if (MachineHasASoundCard()) GTEST_SKIP() << "this machine has a sound card";
  const std::string nowhere = "unix:" + (scratch.path() / "no-server").string();
  UseSoundEnvironment(scratch.path(), nowhere);
  // Nor a JACK server (whatever runs on the machine under JACK's default
  // name).
  const char* const noJackServer = "quorvel-test-no-jack-server";
  setenv("JACK_DEFAULT_SERVER", noJackServer, 1);
  ChosenWaveIn waveIn(ChosenWaveIn::MeterOrder(loop, {}), report);
  EXPECT_EQ(OpenAndClose(waveIn), MMSYSERR_BADDEVICEID);
  unsetenv("JACK_DEFAULT_SERVER");
  EXPECT_EQ(reported, std::vector<std::string>{
                          "no sound server answers the PulseAudio protocol at " + nowhere +
                          " (Connection refused); no JACK server is running (server \"" + noJackServer +
                          "\"); ALSA's \"default\" cannot be opened for recording (No such file or directory)"});
}

// A close request while the open waits for a stopped server is taken at
// once, not after the wait.
TEST_F(MeterInput, ARequestWhileTheOpenWaitsForTheServerIsHonouredAtOnce) {
  PrivateServer server(scratch.path() / "pulse");
  ASSERT_TRUE(server.Started());
  UseSoundEnvironment(scratch.path() / "pulse", server.Address());
  server.Stop();
  int request[2];
  ASSERT_EQ(pipe2(request, O_CLOEXEC), 0);
  int honoured = 0;
  ChosenWaveIn waveIn(ChosenWaveIn::MeterOrder(loop, {request[0], [&] { ++honoured; }}), report);
  // Well within the 2 s the open waits.
  std::thread requester([&] {
    std::this_thread::sleep_for(300ms);
    [[maybe_unused]] ssize_t n = write(request[1], "x", 1);
  });
  const MMRESULT result = OpenAndClose(waveIn);
  requester.join();
  close(request[0]);
  close(request[1]);
  EXPECT_EQ(honoured, 1);
  EXPECT_NE(result, MMSYSERR_NOERROR);
  EXPECT_EQ(reported, std::vector<std::string>{"a close was requested while the sound server at " + server.Address() +
                                               " was being asked"});
}

}  // namespace
