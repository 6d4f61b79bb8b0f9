// The meter as a sound server's mixer sees it: a record stream named after
// the program, with its icon, that the mixer can move to another source.
#include <regex>
#include <sstream>

#include "tests/program/meter_test.h"

namespace {

class Mixer : public MeterTest {
 protected:
  void TearDown() override {
    if (!module_.empty()) Shell("pactl unload-module " + module_);
  }
  // The index of the one record stream whose application is the meter, and
  // its properties as pactl lists them.
  std::pair<std::string, std::string> MeterStream() {
    const std::string all = Shell("pactl list source-outputs").output;
    std::string index, block;
    std::istringstream lines(all);
    std::string line, current, currentIndex;
    auto finish = [&] {
      // By its program, or, through PipeWire's ALSA plugin, by the name it gets there.
      if (current.find("application.process.binary = \"quorvel\"") != std::string::npos ||
          current.find("[quorvel]\"") != std::string::npos) {
        index = currentIndex;
        block = current;
      }
    };
    while (std::getline(lines, line)) {
      if (line.rfind("Source Output #", 0) == 0) {
        finish();
        current.clear();
        currentIndex = line.substr(15);
      }
      current += line + "\n";
    }
    finish();
    return {index, block};
  }
  std::string module_;
};

}  // namespace

TEST_F(Mixer, TheStreamIsNamedAfterTheProgramAndFollowsTheSourceTheMixerMovesItTo) {
  const bool alsaWay = std::getenv("QUORVEL_METER_ENV") != nullptr;
  auto meter = Start();
  std::pair<std::string, std::string> stream;
  ASSERT_TRUE(WaitUntil([&] { return !(stream = MeterStream()).first.empty(); })) << Shell("pactl list source-outputs").output;
  if (alsaWay) {
    // No server answers the PulseAudio protocol for the meter: ALSA's
    // "default" reaches PipeWire through its own plugin.
    EXPECT_NE(stream.second.find("application.name = \"PipeWire ALSA [quorvel]\""), std::string::npos) << stream.second;
  } else {
    EXPECT_NE(stream.second.find("application.name = \"Quorvel\""), std::string::npos) << stream.second;
    EXPECT_NE(stream.second.find("application.icon_name = \"quorvel\""), std::string::npos) << stream.second;
  }

  // A second output with a tone on it; the meter hears its own source, silent.
  module_ = Shell("pactl load-module module-null-sink sink_name=other rate=48000 channels=2").output;
  while (!module_.empty() && module_.back() == '\n') module_.pop_back();
  ASSERT_FALSE(module_.empty());
  const auto tone = WriteTone(work_.Path() / "tone.wav", 997, 8231, 8231, 30);
  const ReadingRange expected = AnalyserReadings(tone, "-12");
  Player player(tone, "other");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter, 1, 1)) << LeftNeedle(*meter);

  // The mixer moves the meter to that output's monitor: the needles follow.
  // PipeWire now and then takes a move to a source made a moment before,
  // answers success and leaves the stream where it was (parec's and
  // arecord's streams alike), so the move is asked again, as a user would,
  // until the stream is on the monitor.
  const std::string monitor = Shell("pactl list short sources | awk '$2==\"other.monitor\" {print $1}'").output;
  ASSERT_FALSE(monitor.empty());
  const std::string onMonitor = "Source: " + monitor;  // the index ends with its newline
  bool moved = false;
  for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
    ASSERT_EQ(Shell("pactl move-source-output " + stream.first + " other.monitor").status, 0);
    moved = WaitUntil([&] { return MeterStream().second.find(onMonitor) != std::string::npos; }, 1s);
  }
  ASSERT_TRUE(moved) << MeterStream().second;
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter, expected.leftMin, expected.leftMax)) << LeftNeedle(*meter);
  EXPECT_TRUE(RightNeedleSettlesIn(*meter, expected.rightMin, expected.rightMax)) << RightNeedle(*meter);
}

// Started on a chosen source: PULSE_SOURCE names it, as the README says, and
// the meter records it from the start. A tone plays into a second output
// only, and another level into the default one, so the needles show which
// source the meter hears.
TEST_F(Mixer, StartedWithPulseSourceItRecordsThatSourceFromTheStart) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "PULSE_SOURCE is libpulse's, on Linux";
  module_ = Shell("pactl load-module module-null-sink sink_name=chosen rate=48000 channels=2").output;
  while (!module_.empty() && module_.back() == '\n') module_.pop_back();
  ASSERT_FALSE(module_.empty());
  const std::string monitor = Shell("pactl list short sources | awk '$2==\"chosen.monitor\" {print $1}'").output;
  ASSERT_FALSE(monitor.empty());

  const auto onChosen = WriteTone(work_.Path() / "chosen.wav", 997, 16384, 8231, 30);
  const auto onDefault = WriteTone(work_.Path() / "default.wav", 997, 2600, 2600, 30);
  const ReadingRange chosen = AnalyserReadings(onChosen, "-12");
  const ReadingRange other = AnalyserReadings(onDefault, "-12");
  // The two levels read apart on both dials.
  ASSERT_GT(chosen.leftMin, other.leftMax + 2);
  ASSERT_GT(chosen.rightMin, other.rightMax + 2);
  Player chosenPlayer(onChosen, "chosen");
  Player defaultPlayer(onDefault);

  auto meter = Start({"PULSE_SOURCE=chosen.monitor"});
  EXPECT_TRUE(LeftNeedleSettlesIn(*meter, chosen.leftMin, chosen.leftMax)) << LeftNeedle(*meter);
  EXPECT_TRUE(RightNeedleSettlesIn(*meter, chosen.rightMin, chosen.rightMax)) << RightNeedle(*meter);
  const std::string stream = MeterStream().second;
  EXPECT_NE(stream.find("Source: " + monitor), std::string::npos) << stream;
}
