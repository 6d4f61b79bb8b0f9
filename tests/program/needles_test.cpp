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
  for (int look = 0; look < 3; ++look) {
    EXPECT_TRUE(LeftNeedleSettlesIn(*meter, expected.leftMin, expected.leftMax))
        << LeftNeedle(*meter) << " not in " << expected.leftMin << "..." << expected.leftMax;
    EXPECT_TRUE(RightNeedleSettlesIn(*meter, expected.rightMin, expected.rightMax))
        << RightNeedle(*meter) << " not in " << expected.rightMin << "..." << expected.rightMax;
    std::this_thread::sleep_for(300ms);
  }
}
