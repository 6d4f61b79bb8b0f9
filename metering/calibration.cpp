/*
 * Turns the typed calibration text into a number. StrToFloat trims spaces and tabs, checks the
 * text against a strict number pattern using the given decimal separator, rebuilds it with a point
 * for from_chars, and maps out-of-range results to infinity or zero. ParseCalibration then keeps
 * only finite values no higher than HighestCalibration.
 */
#include "metering/calibration.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends a run of digits from text[pos...] to out; returns how many.
size_t TakeDigits(std::string_view text, size_t& pos, std::string& out) {
  size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) out += text[pos++];
  return pos - start;
}

// The decimal order of magnitude of a plain number "[-]d*[.d*][e[+-]d+]":
// positive when its value is at least 1.
long OrderOfMagnitude(std::string_view plain) {
  // Counts digits from the first non-zero one: "123" gives 3, "0.05" gives -1, "1e400" gives 401.
  size_t pos = plain.starts_with('-') ? 1 : 0;
  long order = 0;
  bool significant = false;
  for (; pos < plain.size() && IsDigit(plain[pos]); ++pos) {
    if (plain[pos] != '0') significant = true;
    if (significant) ++order;
  }
  if (pos < plain.size() && plain[pos] == '.') {
    for (++pos; pos < plain.size() && IsDigit(plain[pos]) && !significant; ++pos) {
      if (plain[pos] != '0') significant = true;
      else --order;
    }
    while (pos < plain.size() && IsDigit(plain[pos])) ++pos;
  }
  if (pos < plain.size() && plain[pos] == 'e') {
    ++pos;
    const bool negative = pos < plain.size() && plain[pos] == '-';
    if (pos < plain.size() && (plain[pos] == '+' || plain[pos] == '-')) ++pos;
    long exponent = 0;
    for (; pos < plain.size(); ++pos) {
      // Stops accumulating once large, so the long cannot overflow on a very long exponent.
      if (exponent < 100000000) exponent = exponent * 10 + (plain[pos] - '0');
    }
    order += negative ? -exponent : exponent;
  }
  return order;
}

}  // namespace

std::optional<double> StrToFloat(std::string_view text, std::string_view decimalSeparator) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  text = text.substr(first, last - first);

  // Rebuilt in the form from_chars reads: point as separator, no plus sign.
  std::string plain;
  size_t pos = 0;
  // A plus sign is dropped, since from_chars does not take one.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') plain += '-';
    ++pos;
  }
  size_t digits = TakeDigits(text, pos, plain);
  // An empty separator means no fractional part is accepted.
  if (!decimalSeparator.empty() && text.substr(pos).starts_with(decimalSeparator)) {
    pos += decimalSeparator.size();
    plain += '.';
    digits += TakeDigits(text, pos, plain);
  }
  // Both digit runs count together, so a sign or separator alone is rejected.
  if (digits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    plain += 'e';
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) plain += text[pos++];
    if (TakeDigits(text, pos, plain) == 0) return std::nullopt;
  }
  // Any leftover character, such as a second separator or a letter, rejects the whole text.
  if (pos != text.size()) return std::nullopt;

  double value = 0.0;
  auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (end != plain.data() + plain.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Beyond a double: infinite when the number's order of magnitude is
    // positive, else it underflows to zero.
    const bool negative = plain[0] == '-';
    return OrderOfMagnitude(plain) > 0 ? (negative ? -HUGE_VAL : HUGE_VAL)
                                       : (negative ? -0.0 : 0.0);
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::optional<double> ParseCalibration(std::string_view text, std::string_view decimalSeparator) {
  std::optional<double> C = StrToFloat(text, decimalSeparator);
  // "-12" passes if not above HighestCalibration; "1e400" becomes infinity and is rejected here.
  if (!C || !std::isfinite(*C) || *C > HighestCalibration) return std::nullopt;
  return C;
}
