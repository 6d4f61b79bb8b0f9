/*
 * Turns scale units into dial angles and angles into pixel points around a pivot, rounding each
 * coordinate half to even.
 */
#include "face/dial_geometry.h"

#include <cmath>
#include <numbers>

int RoundHalfEven(double v) {
  const double below = std::floor(v);
  const double fraction = v - below;
  double result = below;
  // For -2.5 the floor is -3 with fraction 0.5, and -3 is odd, so the result is -2; 3.5 gives 4.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) result = below + 1.0;
  return static_cast<int>(result);
}

double DialAngle(double u) { return u / UnitsPerDegree - AngleOffset; }

Point DialPoint(double angle, int radius, Point pivot) {
  const double a = angle * std::numbers::pi / 180.0;
  return Point{pivot.x + RoundHalfEven(radius * std::sin(a)),
               pivot.y - RoundHalfEven(radius * std::cos(a))};
}
