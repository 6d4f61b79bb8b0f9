// The meter on PipeWire's JACK, as a user of a PipeWire desktop starts it:
// `pw-jack quorvel --input jack:P1,P2`, on the PipeWire test server, with
// the tests' own tone client started through pw-jack too.
#include <signal.h>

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
