/*
 * Checks two things: ScaleForDpi, which turns a DPI value into a whole scale, and ChooseScale,
 * which picks the scale from the QUORVEL_SCALE, GDK_SCALE and Xft.dpi strings, each given as an
 * optional that is empty when unset. Each test walks a table of cases and names the inputs of any
 * case that fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "face/scale.h"
#include "platform/linux/screen_scale.h"

namespace {

// The table pins each rounding edge. 143/96 ≈ 1.49 stays 1 while 144/96 = 1.5 rounds up to 2, and
// 239 → 2.49 → 2 while 240 → 2.5 → 3. Below 96 (0, 72) the result is held at 1, and above 384
// (480, 960) at 4.
TEST(ScaleForDpi, RoundsDpiOver96ToNearestWithinOneToFour) {
  const struct {
    int dpi;
    int scale;
  } cases[] = {{0, 1},   {72, 1},  {96, 1},  {120, 1}, {143, 1}, {144, 2}, {168, 2},
               {192, 2}, {239, 2}, {240, 3}, {288, 3}, {384, 4}, {480, 4}, {960, 4}};
  for (const auto& c : cases) EXPECT_EQ(ScaleForDpi(c.dpi), c.scale) << c.dpi << " dpi";
}

// An unset optional is not the same as an empty string. A GDK_SCALE that is not a whole number 1
// or more ("0", "1.5", "") falls through to Xft.dpi silently, and 7 is held at 4. A QUORVEL_SCALE
// outside 1..4, or not a plain number, is passed over with a warning.
TEST(ChooseScale, QuorvelScaleThenGdkScaleThenXftDpiThenOne) {
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> quorvel, gdk, xft;
    int scale;
    bool warned;
  } cases[] = {
      {unset, unset, unset, 1, false},
      {unset, unset, "96", 1, false},
      {unset, unset, "144", 2, false},  // 150 %: rounded up
      {unset, unset, "192", 2, false},
      {unset, unset, "192.0", 2, false},
      {unset, unset, "288", 3, false},
      {unset, unset, "1000", 4, false},
      {unset, unset, "not a number", 1, false},
      {unset, "2", "96", 2, false},   // GDK_SCALE before Xft.dpi
      {unset, "1", "192", 1, false},
      {unset, "7", unset, 4, false},  // the largest the meter draws
      {unset, "0", "192", 2, false},  // not a scale: the resource decides
      {unset, "1.5", "192", 2, false},
      {unset, "", "288", 3, false},
      {"2", unset, unset, 2, false},  // QUORVEL_SCALE before everything
      {"1", "2", "192", 1, false},
      {"4", "1", "96", 4, false},
      {"3", unset, "96", 3, false},
      // Anything else is ignored, with a word, and the next value decides.
      {"0", unset, "192", 2, true},
      {"5", "3", unset, 3, true},
      {"2x", unset, unset, 1, true},
      {"1.5", unset, unset, 1, true},
      {"", unset, "192", 2, true},
      {"-2", unset, unset, 1, true},
      {"99999999999999999999", unset, unset, 1, true},
  };
  for (const auto& c : cases) {
    const std::string which = "QUORVEL_SCALE " + c.quorvel.value_or("unset") + ", GDK_SCALE " +
                              c.gdk.value_or("unset") + ", Xft.dpi " + c.xft.value_or("unset");
    const ScaleChoice choice = ChooseScale(c.quorvel, c.gdk, c.xft);
    EXPECT_EQ(choice.scale, c.scale) << which;
    // A warning is given exactly in the cases marked warned, never otherwise.
    EXPECT_EQ(!choice.warning.empty(), c.warned) << which << ": " << choice.warning;
    if (c.warned) {
      // A warning must name QUORVEL_SCALE and fit on one line.
      EXPECT_NE(choice.warning.find("QUORVEL_SCALE"), std::string::npos) << choice.warning;
      EXPECT_EQ(choice.warning.find('\n'), std::string::npos) << "one line";
    }
  }
}

}  // namespace
