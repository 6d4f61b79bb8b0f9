// The calibration text as the user types it into the settings dialog: the
// level, in dB relative to full scale, that reads mark 4.
#pragma once

#include <optional>
#include <string_view>

// The number rule of the calibration field: blanks before and after, an
// optional sign, digits with the given decimal separator (digits on at least
// one side of it), and an optional exponent introduced by E or e. Anything
// else, also an empty text, gives no value.
std::optional<double> StrToFloat(std::string_view text, std::string_view decimalSeparator);

// Calibrations above this would give a divisor beyond signed 32 bits.
inline constexpr double HighestCalibration = 152.6;

// A calibration the meter can use: a number by StrToFloat that is finite and
// not above HighestCalibration. Anything else is refused like a text that
// is not a number.
std::optional<double> ParseCalibration(std::string_view text, std::string_view decimalSeparator);
