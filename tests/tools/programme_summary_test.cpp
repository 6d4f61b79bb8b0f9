// The summary's arithmetic over the meter's readings, fed buffer by buffer
// without any file: marks from readings, lamp lightings, time above a limit.
#include "tools/analyse/programme_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Between ticks the mark is in proportion: 187 lies 17 of the 34 readings from 170 (mark 5) to 204
// (mark 6), so mark 5.5; 147 lies 17 of 40 past 130, so 4.425.
TEST(DialMarks, ReadingsOnTheTicksAreTheirMarksAndBetweenThemInProportion) {
  const struct {
    double reading;
    double mark;
  } cases[] = {
      {0, 0.0},   {25, 1.0},  {56, 2.0},  {89, 3.0},  {130, 4.0}, {170, 5.0},
      {204, 6.0}, {237, 7.0}, {187, 5.5}, {147, 4.425}, {12.5, 0.5},
      {255, 7.0 + 18.0 / 33.0},  // past mark 7 at the spacing of marks 6 and 7
  };
  for (const auto& c : cases) {
    // Each case is checked both ways, so the two conversions must undo each other.
    EXPECT_NEAR(MarkOfReading(c.reading), c.mark, 1e-9) << c.reading;
    EXPECT_NEAR(ReadingOfMark(c.mark), c.reading, 1e-9) << c.mark;
  }
}

// Lamp requests are stored in the order given, and count says how many are valid.
BufferReading Reading(MeterReading left, MeterReading right, std::initializer_list<LampRequest> lamps = {}) {
  BufferReading r;
  r.left = left;
  r.right = right;
  for (const LampRequest& lamp : lamps) r.lamps.requests[r.lamps.count++] = lamp;
  return r;
}

// Buffers as text, one character each: 'L' lamp A lit, 'd' a dark request,
// '.' no request.
std::vector<LampLighting> LightingsOf(const std::string& requests) {
  // Limit{} sets no limit on the needles; these cases look only at the lightings.
  ProgrammeSummary summary(Limit{});
  for (char c : requests) {
    if (c == 'L') summary.Add(Reading(1, 1, {{Lamp::A, true}}));
    if (c == 'd') summary.Add(Reading(1, 1, {{Lamp::A, false}}));
    if (c == '.') summary.Add(Reading(1, 1));
  }
  summary.Finish();
  // Only lamp A is ever requested, so lamp B must have no lightings.
  EXPECT_TRUE(summary.LampB().lightings.empty());
  return summary.LampA().lightings;
}

// A dark request ends a lighting without counting its own buffer: in "L.L.d.L..dd" buffers 0 to 3
// make the first lighting (4), 6 to 8 the second (3); Finish closes one still lit.
TEST(ProgrammeSummary, CountsALampsLightingsFromLitToDark) {
  const struct {
    std::string requests;
    std::vector<std::pair<long, long>> lightings;  // start buffer, buffers
  } cases[] = {
      {"dddd", {}},
      {"dL..d", {{1, 3}}},
      {"L.L.d.L..dd", {{0, 4}, {6, 3}}},  // lit again while lit: one lighting
      {"dd.L..", {{3, 3}}},               // lit to the end
      {"L", {{0, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<long, long>> got;
    for (const LampLighting& lit : LightingsOf(c.requests)) got.push_back({lit.startBuffer, lit.buffers});
    EXPECT_EQ(got, c.lightings) << c.requests;
  }
}

TEST(ProgrammeSummary, KeepsTheFirstBufferOfTheHighestReadingAndTheTimeAboveTheLimit) {
  // Only readings strictly above 204 count: 205, 230, 210 and 230 make 4 buffers.
  ProgrammeSummary summary(Limit{6.0, false});  // mark 6 is 204
  for (MeterReading left : {100, 204, 205, 230, 210, 230, 204, 203}) summary.Add(Reading(left, 204));
  summary.Finish();
  EXPECT_EQ(summary.Buffers(), 8);
  EXPECT_EQ(summary.Left().highest, 230);
  // The second 230, at buffer 5, does not move the highest buffer from 3.
  EXPECT_EQ(summary.Left().highestBuffer, 3);
  EXPECT_EQ(summary.Left().buffersAboveLimit, 4);
  EXPECT_EQ(summary.Right().highest, 204);
  EXPECT_EQ(summary.Right().highestBuffer, 0);
  EXPECT_EQ(summary.Right().buffersAboveLimit, 0);
  EXPECT_FALSE(summary.Passes());
}

// Mark 6.3 is 204 + 0.3 × 33 = 213.9, so 213 passes and 214 fails. A lit lamp fails only when
// overloadFails is set, and a mark of nullopt puts no limit on the needle.
TEST(ProgrammeSummary, PassesUnlessANeedleGoesAboveTheMarkOrALampLightsWhenThatFails) {
  const struct {
    Limit limit;
    MeterReading highest;
    bool lampLit;
    bool passes;
  } cases[] = {
      {{6.0, false}, 204, false, true},  {{6.0, false}, 205, false, false},
      {{5.5, false}, 187, false, true},  {{5.5, false}, 188, false, false},
      {{6.3, false}, 213, false, true},  {{6.3, false}, 214, false, false},  // 213.9
      {{7.0, false}, 237, true, true},   {{7.0, true}, 237, true, false},
      {{std::nullopt, true}, 255, false, true}, {{std::nullopt, true}, 1, true, false},
      {{std::nullopt, false}, 255, true, true},
  };
  for (const auto& c : cases) {
    ProgrammeSummary summary(c.limit);
    // Lamp B stands for the overload lamp here; lamp A would do as well.
    summary.Add(Reading(c.highest, 1, c.lampLit ? std::initializer_list<LampRequest>{{Lamp::B, true}}
                                                : std::initializer_list<LampRequest>{}));
    summary.Finish();
    EXPECT_EQ(summary.Passes(), c.passes)
        << "limit " << c.limit.mark.value_or(-1) << (c.limit.overloadFails ? " no overload" : "")
        << ", highest " << c.highest << (c.lampLit ? ", lamp lit" : "");
  }
}

}  // namespace
