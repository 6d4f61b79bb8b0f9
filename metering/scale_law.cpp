#include "metering/scale_law.h"

#include <cmath>
#include <cstdint>
#include <charconv>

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
  // 15 significant digits, whatever the process's own locale: the digits and
  // the power of ten come from the scientific form, and are then laid out
  // as a plain decimal number, however large or small.
  char number[40];
  const char* end =
      std::to_chars(number, number + sizeof number, H, std::chars_format::scientific, 14).ptr;
  const std::string_view scientific(number, static_cast<size_t>(end - number));
  const size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), end, exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = H < 0 ? "-" : "";
  // The first digit stands for 10^exponent.
  const int wholeDigits = exponent + 1;
  if (wholeDigits <= 0) {
    text += "0";
    text += decimalSeparator;
    text.append(static_cast<size_t>(-wholeDigits), '0');
    text += digits;
  } else if (static_cast<size_t>(wholeDigits) >= digits.size()) {
    text += digits;
    text.append(static_cast<size_t>(wholeDigits) - digits.size(), '0');
  } else {
    text += digits.substr(0, static_cast<size_t>(wholeDigits));
    text += decimalSeparator;
    text += digits.substr(static_cast<size_t>(wholeDigits));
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
