// Starting the input with no sound server, and a sound server that stops
// under a running input. Each test sets up its own sound environment before
// ALSA first reads its configuration (CTest runs every test in a process of
// its own).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>

#include "meter/sound_input.h"
#include "platform/linux/sound/alsa/alsa_wave_in.h"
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

TYPED_TEST(SoundServer, WithNoServerAndNoCardTheOpenFailsWithTheSecondMessage) {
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

}  // namespace
