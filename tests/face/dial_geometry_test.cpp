/*
 * Tests for the dial's geometry: point sizes turned into pixel heights, readings 0 to 255 turned
 * into needle angles, ties rounded to even, and the pixel points of ticks, numerals and needle
 * tips on both dials. Each point is checked on the left dial and again on the right, which must be
 * the same point moved 220 pixels right.
 */
#include "face/dial_geometry.h"

#include "face/canvas.h"

#include <gtest/gtest.h>

// Lets gtest print a Point when an EXPECT_EQ on two Points fails.
std::ostream& operator<<(std::ostream& os, Point p) { return os << '(' << p.x << ", " << p.y << ')'; }

namespace {

// The right dial's point for a left-dial point: x plus 220, y unchanged.
constexpr Point Right(Point left) { return Point{left.x + 220, left.y}; }

// The pixel heights the desktop gives these point sizes at 96 dpi.
TEST(FontPixels, RoundsToTheNearestPixel) {
  // At 96 dpi a point is 96/72 pixels, so 11 points is 14.67 and rounds to 15, and 2 points is
  // 2.67 and rounds to 3.
  const struct {
    int points, pixels;
  } sizes[] = {{1, 1}, {2, 3}, {7, 9}, {8, 11}, {9, 12}, {10, 13}, {11, 15}, {12, 16}, {14, 19}, {16, 21}, {72, 96}};
  for (const auto& size : sizes) EXPECT_EQ(FontPixels(size.points), size.pixels) << size.points << " points";
}

// From 127 to 128 the angle grows by 0.3521 degrees, so reading 0 sits at -45 and 255 stops at
// 44.7887, just short of +45.
TEST(DialAngle, SpansJustUnderNinetyDegrees) {
  EXPECT_EQ(DialAngle(0), -45.0);
  EXPECT_NEAR(DialAngle(255), 44.7887, 5e-5);
  EXPECT_NEAR(DialAngle(128), 0.0704, 5e-5);
  EXPECT_NEAR(DialAngle(127), -0.2817, 5e-5);
}

// The cases -2.5 to -2, -3.5 to -4 and -0.5 to 0 show that a tie goes to the even neighbour while
// the sign is kept.
TEST(RoundHalfEven, RoundsTheSignedValue) {
  const struct {
    double v;
    int rounded;
  } cases[] = {{-74.25, -74}, {-77.6, -78}, {-2.5, -2}, {-3.5, -4}, {-0.5, 0},
               {0.5, 0},      {1.5, 2},     {2.5, 2},   {77.6, 78}, {-0.4, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.v), c.rounded) << c.v;
}

TEST(DialPoint, TickEndsOfBothDials) {
  const struct {
    int u;
    Point inner, outer;
  } ticks[] = {{0, {46, 101}, {35, 90}},    {25, {58, 90}, {49, 78}},   {56, {75, 80}, {69, 66}},
               {89, {95, 73}, {92, 58}},    {130, {121, 70}, {122, 55}}, {170, {147, 74}, {151, 59}},
               {204, {167, 81}, {174, 68}}, {237, {185, 93}, {195, 81}}, {255, {194, 100}, {205, 90}}};
  // The ASSERTs stop the test if the table and ScaleMarks differ in length or value, so each tick
  // is checked against its own scale mark.
  ASSERT_EQ(std::size(ticks), ScaleMarks.size());
  for (size_t k = 0; k < ScaleMarks.size(); ++k) {
    const auto& t = ticks[k];
    ASSERT_EQ(ScaleMarks[k], t.u);
    const double a = DialAngle(t.u);
    EXPECT_EQ(DialPoint(a, TickInnerRadius, LeftPivot), t.inner) << "tick " << t.u;
    EXPECT_EQ(DialPoint(a, TickOuterRadius, LeftPivot), t.outer) << "tick " << t.u;
    EXPECT_EQ(DialPoint(a, TickInnerRadius, RightPivot), Right(t.inner)) << "tick " << t.u;
    EXPECT_EQ(DialPoint(a, TickOuterRadius, RightPivot), Right(t.outer)) << "tick " << t.u;
  }
}

TEST(DialPoint, NumeralAnchorsOfBothDials) {
  const Point anchors[] = {{39, 61}, {60, 48}, {84, 40}, {118, 35}, {152, 39}, {176, 47}, {199, 59}};
  for (size_t k = 0; k < NumeralMarks.size(); ++k) {
    const double a = DialAngle(NumeralMarks[k]);
    // Failure messages number the numerals from 1.
    EXPECT_EQ(DialPoint(a, NumeralRadius, LeftPivot), anchors[k]) << "numeral " << k + 1;
    EXPECT_EQ(DialPoint(a, NumeralRadius, RightPivot), Right(anchors[k])) << "numeral " << k + 1;
  }
}

TEST(DialPoint, FaceState) {
  const struct {
    int reading;
    Point tip;
  } tips[] = {{1, {43, 97}},    {2, {43, 96}},    {56, {73, 76}},   {127, {119, 65}}, {128, {120, 65}},
              {130, {121, 65}}, {237, {188, 89}}, {254, {197, 96}}, {255, {197, 97}}};
  for (const auto& t : tips) {
    EXPECT_EQ(DialPoint(DialAngle(t.reading), NeedleRadius, LeftPivot), t.tip) << "reading " << t.reading;
    EXPECT_EQ(DialPoint(DialAngle(t.reading), NeedleRadius, RightPivot), Right(t.tip)) << "reading " << t.reading;
  }
}

// Every needle stays inside the clip, clear of the numerals and of the other dial.
TEST(DialPoint, EveryNeedleOfTheRightDialIsTheLeftMovedBy220) {
  // Sweeps all 256 readings. Each left tip stays within y 65 to 97 and left of x 215, and each
  // right tip starts at x 255 or more.
  for (int u = 0; u <= 255; ++u) {
    const Point left = DialPoint(DialAngle(u), NeedleRadius, LeftPivot);
    EXPECT_EQ(DialPoint(DialAngle(u), NeedleRadius, RightPivot), Right(left)) << "reading " << u;
    EXPECT_GE(left.y, 65);
    EXPECT_LE(left.y, 97);
    EXPECT_LT(left.x, 215);
    EXPECT_GE(Right(left).x, 255);
  }
}

}  // namespace
