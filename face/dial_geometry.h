// The geometry of the two dials: scale units to needle angles, angles to
// pixel points, the pivots, radii, tick and numeral positions and the
// needle clip. Plain arithmetic.
#pragma once

#include <array>
#include <cstdint>

#include "face/canvas.h"

inline constexpr double UnitsPerDegree = 2.84;
inline constexpr double AngleOffset = 45.0;

inline constexpr Point LeftPivot{120, 175};
inline constexpr Point RightPivot{340, 175};

inline constexpr int TickInnerRadius = 105;
inline constexpr int TickOuterRadius = 120;
inline constexpr int NeedleRadius = 110;
inline constexpr int NumeralRadius = 140;

// Needles are erased and drawn only inside this rectangle (x 0..459, y 0..141).
inline constexpr Rect NeedleClip{0, 0, 460, 142};

// Scale-unit positions of the nine tick marks, in drawing order.
inline constexpr std::array<uint8_t, 9> ScaleMarks{0, 25, 56, 89, 130, 170, 204, 237, 255};
// Scale-unit positions of the anchors of the numerals "1" ... "7".
inline constexpr std::array<uint8_t, 7> NumeralMarks{28, 56, 86, 125, 165, 195, 225};

// The nearest integer to v, halves to the even neighbour, for negative values
// as for positive ones: -74.25 gives -74, -77.6 gives -78, -2.5 gives -2.
int RoundHalfEven(double v);

// Degrees from straight up, clockwise positive: u / 2.84 - 45.
double DialAngle(double u);

// The point at the given angle and radius from the pivot, each coordinate
// rounded to nearest (ties to even) after the multiplication by the radius.
Point DialPoint(double angle, int radius, Point pivot);
