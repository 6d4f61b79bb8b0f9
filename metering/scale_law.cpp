#include "metering/scale_law.h"

#include <cmath>
#include <cstdint>
#include <charconv>

ScaleTableSlots ScaleTable{};

namespace {

// Nearest integer, halves to the even neighbour (the default rounding mode).
double RoundHalfEven(double x) { return std::nearbyint(x); }

}  // namespace

PeakDivisor ComputePeakDivisor(double C) {
  const double s = C + 14.0;
  const double e = s / 20.0;
  const double p = std::pow(10.0, e);
  const double q = 10.0 * p;
  // Calibrations are refused long before this (see ParseCalibration); the
  // limit only keeps the conversion defined.
  if (!(q < 2147483647.0)) return INT32_MAX;
  auto divisor = static_cast<PeakDivisor>(RoundHalfEven(q));
  if (divisor < 1) divisor = 1;
  return divisor;
}

std::string HeadroomText(double C, std::string_view decimalSeparator) {
  double H = -C - 8.0;
  if (H == 0.0) H = 0.0;  // never "-0"
  // The general format with 15 significant digits, whatever the process's
  // own locale.
  char number[40];
  const char* end =
      std::to_chars(number, number + sizeof number, H, std::chars_format::general, 15).ptr;
  std::string text;
  for (const char* c = number; c != end; ++c) {
    if (*c == '.')
      text += decimalSeparator;
    else
      text += *c;
  }
  text += " dB";
  return text;
}

void FillScaleSegment(int32_t s, int32_t e, int32_t a, int32_t b, ScaleTableSlots& table) {
  const double step = static_cast<double>(b - a) / static_cast<double>(e - s);
  double r = a;
  for (int32_t i = s; i <= e; ++i) {
    table[i] = static_cast<int32_t>(RoundHalfEven(r));
    r += step;
  }
}

void BuildScaleTable(ScaleTableSlots& table) {
  for (size_t k = 0; k + 1 < ScaleBreakpoints.size(); ++k) {
    const ScaleKnot& from = ScaleBreakpoints[k];
    const ScaleKnot& to = ScaleBreakpoints[k + 1];
    FillScaleSegment(from.index, to.index, from.unit, to.unit, table);
  }
}
