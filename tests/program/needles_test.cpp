// The needles of the running meter against the analyser, for one steady
// tone played through the sound server.
#include "tests/program/meter_test.h"

namespace {

class Needles : public MeterTest {};

}  // namespace

TEST_F(Needles, ASteadyToneReadsWhereTheAnalyserPutsIt) {
  // -12 dBFS on A, -20 dBFS on B; the tone's period does not divide the
  // buffer, so the buffers meet it at every phase, here as in the analyser.
  const auto tone = WriteTone(work_.Path() / "tone.wav", 997, 8231, 3277, 30);
  const ReadingRange expected = AnalyserReadings(tone, "-12");
  Player player(tone);
  auto meter = Start();
  ExpectNeedlesStayIn(*meter, expected);
}
