// Scale law and calibration: a block peak becomes a needle position on the
// PPM scale through a calibrated divisor and a piecewise-linear table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The meter's position unit: 0 (scale start) to 255 (scale end).
using ScaleUnit = int32_t;
// Turns a peak into a table index; at least 1.
using PeakDivisor = int32_t;

inline constexpr int ScaleTableSize = 4001;
inline constexpr int32_t ScaleTableLastIndex = 3277;  // slots 0 ... 3277 are used

using ScaleTableSlots = std::array<int32_t, ScaleTableSize>;

struct ScaleKnot {
  int32_t index;
  ScaleUnit unit;
};

// The scale's two ends and marks 1 to 7, four dB apart.
inline constexpr std::array<ScaleKnot, 9> ScaleBreakpoints{{
    {0, 0},
    {154, 25},
    {256, 56},
    {410, 89},
    {653, 130},
    {1037, 170},
    {1626, 204},
    {2598, 237},
    {3277, 255},
}};

// max(1, nearest integer (halves to even) to 10 * 10^((C + 14) / 20)).
PeakDivisor ComputePeakDivisor(double C);

// The headroom above mark 6, -C - 8 dB, as the settings dialog shows it:
// at most 15 significant digits, no trailing zeros, the given decimal
// separator, then " dB".
std::string HeadroomText(double C, std::string_view decimalSeparator = ".");

// Fills slots s ... e by a running double-precision value from a towards b.
void FillScaleSegment(int32_t s, int32_t e, int32_t a, int32_t b, ScaleTableSlots& table);

// Fills slots 0 ... 3277 from the nine knots.
void BuildScaleTable(ScaleTableSlots& table);

// The scale units of a peak P >= 0 under divisor D >= 1.
inline ScaleUnit LookupScale(int32_t P, PeakDivisor D, const ScaleTableSlots& table) {
  int32_t index = P / D;
  if (index > ScaleTableLastIndex) index = ScaleTableLastIndex;
  return table[index];
}
