#include "metering/meter_core.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// 600 frames of a square wave, A at +-a and B at +-b.
std::array<uint8_t, BytesPerBuffer> Square(int16_t a, int16_t b) {
  std::array<uint8_t, BytesPerBuffer> block{};
  for (int k = 0; k < FramesPerBuffer; ++k) {
    const int sign = (k / 24) % 2 ? -1 : 1;
    const int16_t s[2] = {static_cast<int16_t>(sign * a), static_cast<int16_t>(sign * b)};
    for (int c = 0; c < 2; ++c) {
      block[4 * k + 2 * c] = static_cast<uint8_t>(s[c] & 0xff);
      block[4 * k + 2 * c + 1] = static_cast<uint8_t>((s[c] >> 8) & 0xff);
    }
  }
  return block;
}

TEST(MeterCore, ReadingsRestAtOneUntilTheScaleTableIsBuilt) {
  MeterCore core;
  EXPECT_EQ(core.LeftLevel(), 0);
  const auto tone = Square(8489 + 19, 8489 + 19);  // settles at 8489: mark 4 at -12 dB
  BufferReading r = core.Measure(tone, -12, ChannelMode::AB);
  EXPECT_EQ(r.peaks, (BlockPeaks{8489, 8489}));
  EXPECT_EQ(r.divisor, 13);
  EXPECT_EQ(r.targetA, 0);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 1);

  core.BuildScaleTable();
  r = core.Measure(tone, -12, ChannelMode::AB);
  EXPECT_EQ(r.targetA, 130);
  EXPECT_EQ(r.left, 130);
  EXPECT_EQ(r.right, 130);
  EXPECT_EQ(core.LeftLevel(), 130);
  // A calibration 8 dB lower reads the same peak two marks higher.
  r = core.Measure(tone, -20, ChannelMode::AB);
  EXPECT_EQ(r.divisor, 5);
  EXPECT_GT(r.left, 200);
}

TEST(MeterCore, EachMeterKeepsItsOwnHoldAndReadings) {
  MeterCore overloaded, quiet;
  overloaded.BuildScaleTable();
  quiet.BuildScaleTable();
  const auto loud = Square(30000, 0);
  const auto silence = Square(0, 0);
  const LampRequests lit = overloaded.Measure(loud, -12, ChannelMode::AB).lamps;  // A lit, B held
  ASSERT_EQ(lit.count, 1);
  EXPECT_TRUE(lit.requests[0].lit);
  // The other meter's hold is its own: its lamps go dark at once.
  const LampRequests q = quiet.Measure(silence, -12, ChannelMode::AB).lamps;
  ASSERT_EQ(q.count, 2);
  EXPECT_FALSE(q.requests[0].lit);
  EXPECT_EQ(quiet.LeftLevel(), 1);
  // The overloaded one holds for 14 more buffers, then both lamps go dark.
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(overloaded.Measure(silence, -12, ChannelMode::AB).lamps.count, 0) << i;
  EXPECT_EQ(overloaded.Measure(silence, -12, ChannelMode::AB).lamps.count, 2);
  EXPECT_GT(overloaded.LeftLevel(), 200);
}

}  // namespace
