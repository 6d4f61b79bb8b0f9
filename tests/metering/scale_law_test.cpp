/*
 * Tests the scale law. The calibration sets a peak divisor, and BuildScaleTable fills a fixed
 * array of slots that LookupScale indexes with peak divided by divisor to get a needle unit.
 * HeadroomText renders minus the calibration minus eight with the given separator.
 */
#include "metering/scale_law.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace {

// Starts from a zeroed table, as LookupScale sees before any build.
ScaleTableSlots Built() {
  ScaleTableSlots table{};
  BuildScaleTable(table);
  return table;
}

// The divisor grows with the calibration and bottoms out at 1 from -34 down.
TEST(PeakDivisor, FollowsTheCalibration) {
  const struct {
    double C;
    PeakDivisor divisor;
  } cases[] = {{-41, 1}, {-40, 1}, {-34, 1}, {-30, 2}, {-24, 3}, {-20, 5}, {-18, 6},
               {-16, 8}, {-14, 10}, {-12, 13}, {-10, 16}, {-8, 20},  {0, 50},  {6, 100},
               {152.6, 2137962090}};
  for (const auto& c : cases) EXPECT_EQ(ComputePeakDivisor(c.C), c.divisor) << "C = " << c.C;
}

// Besides the knots, the slots whose exact value lies half-way between integers pin which way the
// build rounds.
TEST(ScaleTable, HoldsTheKnotsAndTheTellingSlots) {
  const ScaleTableSlots table = Built();
  for (const ScaleKnot& knot : ScaleBreakpoints) EXPECT_EQ(table[knot.index], knot.unit);
  const struct {
    int slot, value;
  } slots[] = {{0, 0},      {3, 0},      {4, 1},      {9, 1},      {10, 2},     {100, 16},
               {500, 104},  {1000, 166}, {2000, 217}, {2519, 234}, {3000, 248},
               // the slots whose exact value lies half-way between two integers
               {77, 13},    {205, 41},   {263, 58},   {277, 61},   {291, 64},   {305, 66},
               {319, 69},   {333, 72},   {347, 75},   {361, 78},   {375, 81},   {389, 84},
               {403, 87},   {677, 132},  {725, 137},  {773, 142},  {821, 147},  {869, 152},
               {917, 157},  {965, 162},  {1013, 167}, {1788, 209}, {2112, 220}, {2436, 231}};
  for (const auto& s : slots) EXPECT_EQ(table[s.slot], s.value) << "slot " << s.slot;
}

// Checks that the table never falls up to ScaleTableLastIndex, that those slots sum to 593053,
// that the slots after it stay 0, and that building again changes nothing.
TEST(ScaleTable, IsMonotoneSumsTo593053AndLeavesTheRestEmpty) {
  const ScaleTableSlots table = Built();
  for (int i = 1; i <= ScaleTableLastIndex; ++i) ASSERT_LE(table[i - 1], table[i]) << i;
  EXPECT_EQ(std::accumulate(table.begin(), table.begin() + ScaleTableLastIndex + 1, 0L), 593053);
  for (int i = ScaleTableLastIndex + 1; i < ScaleTableSize; ++i) ASSERT_EQ(table[i], 0) << i;
  ScaleTableSlots again = table;
  BuildScaleTable(again);
  EXPECT_EQ(again, table);
}

// 8489 / 13 = 653 reads 130, the same as peak 653 with divisor 1. 32749 / 13 is just over 2519,
// which reads slot 2519's 234. Quotients past the last slot read 255.
TEST(LookupScale, MapsPeaksThroughTheDivisor) {
  const ScaleTableSlots table = Built();
  const struct {
    int32_t peak;
    PeakDivisor divisor;
    ScaleUnit unit;
  } cases[] = {{0, 1, 0},      {154, 1, 25},    {653, 1, 130},   {2598, 1, 237},
               {3277, 1, 255}, {8489, 13, 130}, {32749, 13, 234}, {16385, 5, 255},
               {16384, 5, 255}, {32749, 5, 255}, {46459, 1, 255}};
  for (const auto& c : cases)
    EXPECT_EQ(LookupScale(c.peak, c.divisor, table), c.unit) << c.peak << " / " << c.divisor;
}

// An unbuilt table reads 0 for any peak, however large.
TEST(LookupScale, GivesZeroBeforeTheFirstBuild) {
  const ScaleTableSlots empty{};
  EXPECT_EQ(LookupScale(8489, 13, empty), 0);
  EXPECT_EQ(LookupScale(100000, 1, empty), 0);
}

// -12 gives 4 dB, and the separator replaces the point. Values are written to 15 significant
// digits in plain form: 123456789012345678 becomes 123456789012346000.
TEST(HeadroomText, WritesMinusCMinusEight) {
  const struct {
    double C;
    const char* separator;
    std::string text;
  } cases[] = {{-12, ".", "4 dB"},      {-12.5, ".", "4.5 dB"}, {-20, ".", "12 dB"},
               {0, ".", "-8 dB"},       {-8, ".", "0 dB"},      {6, ".", "-14 dB"},
               {-12.25, ".", "4.25 dB"}, {-12.25, ",", "4,25 dB"}, {-12.1, ".", "4.1 dB"},
               {-8.0 - 1.0 / 3, ".", "0.333333333333334 dB"},
               // Never the exponent form, however small or large.
               {-8.00001, ".", "0.00000999999999962142 dB"},
               {-8.00001, ",", "0,00000999999999962142 dB"},
               {-1e300, ".", "1" + std::string(300, '0') + " dB"},
               {152.6, ".", "-160.6 dB"},
               {-123456789012345678.0, ".", "123456789012346000 dB"},
               {-7.99999, ".", "-0.00000999999999962142 dB"}};
  for (const auto& c : cases) EXPECT_EQ(HeadroomText(c.C, c.separator), c.text) << c.C;
}

}  // namespace
