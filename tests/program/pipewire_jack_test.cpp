// The meter on PipeWire's JACK, as a user of a PipeWire desktop starts it:
// `pw-jack quorvel --input jack:P1,P2` and `pw-jack quorvel --list-inputs`,
// on the PipeWire test server, with the tests' own tone client started
// through pw-jack too.
#include <signal.h>

#include <sstream>
#include <string>

#include "tests/program/jack_programs.h"
#include "tests/program/meter_test.h"

namespace {

class PipeWireJack : public MeterTest {};

}  // namespace

// The meter is a client of PipeWire's graph (jackd's libjack could not
// reach it), connected to the tone's ports, and reads the tone as on jackd.
TEST_F(PipeWireJack, StartedThroughPwJackTheMeterReadsAToneInPipeWiresGraph) {
  constexpr float toneA = 0.5f;
  constexpr float toneB = 0.25f;
  const ReadingRange expected = AnalyserReadings(WriteJackTone(work_.Path() / "tone.wav", toneA, toneB, 5), "-12");
  const ToneClient tone("tone", toneA, toneB, "pw-jack");
  const auto errors = work_.Path() / "errors.txt";
  MeterSession meter(config_.Path(), {}, scale_, MeterLaunch{errors, false, {"--input", tone.Input()}, {"pw-jack"}});
  ASSERT_TRUE(meter.WaitForFace()) << ReadFile(errors);
  ExpectNeedlesStayIn(meter, expected);
  const std::optional<MeterLinks> links = LinksOfTheMetersPorts("pw-jack");
  EXPECT_EQ(links, (MeterLinks{{"tone:A"}, {"tone:B"}})) << Describe(links);
  kill(meter.Pid(), SIGTERM);
  EXPECT_EQ(meter.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(errors), "");
}

// pw-jack quorvel --list-inputs lists PipeWire's ports as --input takes
// them on a shell's command line, though PipeWire names its JACK clients
// after their nodes' descriptions, spaces and all ("nullsink Audio/Sink
// sink:monitor_FL" for the test sink's monitor): the meter started with the
// sink's line is connected to its monitor's ports.
TEST_F(PipeWireJack, ListInputsThroughPwJackNamesPipeWiresPortsAsInputTakesThem) {
  const CommandResult listing = Shell("pw-jack '" + LinuxProgram() + "' --list-inputs");
  ASSERT_EQ(listing.status, 0);
  std::string printed;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("jack:", 0) == 0 || line.rfind("\"jack:", 0) == 0) {
      if (line.find("nullsink") != std::string::npos && line.find("monitor_FL") != std::string::npos)
        printed = PrintedWord(line);
    }
  }
  ASSERT_FALSE(printed.empty()) << "no line for the sink's monitor in\n" << listing.output;
  EXPECT_EQ(Shell("pw-jack '" + LinuxProgram() + "' --input " + printed + " --list-inputs").status, 0) << printed;

  const std::string input = ShellWord(printed);
  const size_t comma = input.find(',');
  ASSERT_NE(comma, std::string::npos) << input;
  MeterSession meter(config_.Path(), {}, scale_, MeterLaunch{{}, false, {"--input", input}, {"pw-jack"}});
  ASSERT_TRUE(meter.WaitForFace());
  const std::optional<MeterLinks> links = LinksOfTheMetersPorts("pw-jack");
  EXPECT_EQ(links, (MeterLinks{{input.substr(5, comma - 5)}, {input.substr(comma + 1)}})) << Describe(links);
  kill(meter.Pid(), SIGTERM);
  EXPECT_EQ(meter.WaitForExit(), 0);
}
