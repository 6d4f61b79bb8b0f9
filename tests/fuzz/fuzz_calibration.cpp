// The calibration field's number rule against an independent reading of
// the same rule (a regular expression and strtod in the C locale), plus
// the invariants the buffer cycle relies on for any text.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "metering/calibration.h"
#include "metering/scale_law.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const std::regex& PointRule() {
  static const std::regex rule(
      "[ \\t]*[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?[ \\t]*");
  return rule;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the user's decimal separator.
  static const char* const separators[] = {".", ",", "\xd9\xab"};
  const std::string separator = separators[data[0] % 3];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto value = StrToFloat(text, separator);
  if (separator == ".") {
    const bool matches = std::regex_match(text, PointRule());
    Check(matches == value.has_value());
    if (matches) {
      const double expected = std::strtod(text.c_str(), nullptr);
      if (std::fabs(expected) < DBL_MIN)  // below the normal range: 0 or the subnormal
        Check(*value == 0.0 || *value == expected);
      else
        Check(*value == expected);
    }
  }

  const auto C = ParseCalibration(text, separator);
  Check(C.has_value() == (value.has_value() && std::isfinite(*value) && *value <= HighestCalibration));
  if (C) {
    Check(ComputePeakDivisor(*C) >= 1);
    const std::string headroom = HeadroomText(*C, separator);
    Check(headroom.size() > 3 && headroom.ends_with(" dB"));
  }
  return 0;
}
