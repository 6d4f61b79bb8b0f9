/*
 * Tests how calibration text is parsed. StrToFloat reads a decimal number written with the given
 * separator and returns nothing for any other text. ParseCalibration adds a range check on top of
 * it.
 */
#include "metering/calibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Surrounding blanks, a sign, an exponent and a missing integer or fraction part are accepted;
// 1e-400 underflows to 0 rather than failing.
TEST(StrToFloat, AcceptsTheNumberRule) {
  const struct {
    const char* text;
    const char* separator;
    double value;
  } cases[] = {{"-12", ".", -12},     {" -12", ".", -12},    {"-20  ", ".", -20},
               {"\t-12.5 ", ".", -12.5}, {"+6", ".", 6},       {"-12,5", ",", -12.5},
               {"1e1", ".", 10},       {"-1.5E+1", ".", -15}, {"2e-1", ".", 0.2},
               {".5", ".", 0.5},       {"5.", ".", 5},        {"007", ".", 7},
               {"-0", ".", 0},         {"1e-400", ".", 0}};
  for (const auto& c : cases) {
    auto value = StrToFloat(c.text, c.separator);
    ASSERT_TRUE(value.has_value()) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(*value, c.value) << '"' << c.text << '"';
  }
}

// The separator must be exactly the one given. Inner blanks, doubled signs, hex, inf, nan,
// grouping marks and trailing units are all refused.
TEST(StrToFloat, RefusesEverythingElse) {
  const struct {
    const char* text;
    const char* separator;
  } cases[] = {{"", "."},       {"   ", "."},    {"abc", "."},   {"-", "."},     {".", "."},
               {"1e", "."},     {"1e+", "."},    {"--1", "."},   {"1 2", "."},   {"-12.5", ","},
               {"-12,5", "."},  {"0x10", "."},   {"inf", "."},   {"nan", "."},   {"1,000.5", "."},
               {"12dB", "."},   {"+-1", "."},    {"- 1", "."},   {"e5", "."}};
  for (const auto& c : cases)
    EXPECT_FALSE(StrToFloat(c.text, c.separator).has_value()) << '"' << c.text << '"';
}

// A separator of several bytes is matched as a whole.
TEST(StrToFloat, TakesAMultiByteSeparator) {
  EXPECT_EQ(StrToFloat("-12\xd9\xab" "5", "\xd9\xab"), -12.5);
}

// 152.6 is accepted and 152.7 refused, as is 1e400, which overflows; that limit matches the
// divisor 2137962090 that scale_law_test expects for 152.6.
TEST(ParseCalibration, RefusesValuesTheDivisorCannotHold) {
  EXPECT_EQ(ParseCalibration("152.6", "."), 152.6);
  EXPECT_EQ(ParseCalibration("-1e300", "."), -1e300);
  EXPECT_FALSE(ParseCalibration("152.7", ".").has_value());
  EXPECT_FALSE(ParseCalibration("1e400", ".").has_value());
  EXPECT_FALSE(ParseCalibration("abc", ".").has_value());
}

}  // namespace
