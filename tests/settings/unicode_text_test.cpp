// The UTF-8 and UTF-16LE conversions of the settings file.
#include "platform/linux/settings_file/unicode_text.h"

#include <gtest/gtest.h>

namespace {

using namespace unicode;

// Bytes of a string literal, NULs included.
template <size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

const std::string Replacement = "\xEF\xBF\xBD";

TEST(UnicodeText, TellsWellFormedUtf8) {
  const struct {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain -12", true},
      {"\xC3\xA9", true},                  // U+00E9, two bytes
      {"\xE2\x88\x92", true},              // U+2212, three bytes
      {"\xF0\x9F\x8E\x9A", true},          // U+1F39A, four bytes
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last
      {"\xE9", false},                     // Latin-1
      {"\xC3", false},                     // cut short
      {"\xE2\x88", false},                 // cut short
      {"\x80", false},                     // a continuation byte alone
      {"\xC0\xAF", false},                 // a longer form than needed
      {"\xE0\x80\xAF", false},             // a longer form than needed
      {"\xED\xA0\x80", false},             // a surrogate's form
      {"\xF4\x90\x80\x80", false},         // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},     // a five-byte form
      {"a\xC3\xA9" "b\xFF", false},        // a bad byte at the end
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
}

TEST(UnicodeText, CleaningReplacesWhatIsNoCharacter) {
  const struct {
    std::string text;
    std::string clean;
  } cases[] = {
      {"-12 dB \xC3\xA9 \xF0\x9F\x8E\x9A", "-12 dB \xC3\xA9 \xF0\x9F\x8E\x9A"},
      {"\xE9!", Replacement + "!"},
      {"\xE2\x88", Replacement + Replacement},
      {"\xED\xA0\x80" "A", Replacement + "A"},  // a surrogate's form is one character, replaced
      {"\xC0\xAF", Replacement + Replacement},
      {B("a\0b"), B("a\0b")},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanUtf8(c.text), c.clean) << testing::PrintToString(c.text);
}

TEST(UnicodeText, Utf16ToUtf8) {
  const struct {
    std::string utf16;
    std::string replaced;  // with LoneSurrogates::Replace
    std::string kept;      // with LoneSurrogates::Keep
  } cases[] = {
      {B("-\0" "1\0" "2\0"), "-12", "-12"},
      {B("\xE9\0"), "\xC3\xA9", "\xC3\xA9"},
      {B("\x12\x22"), "\xE2\x88\x92", "\xE2\x88\x92"},
      {B("\x3C\xD8\x9A\xDF"), "\xF0\x9F\x8E\x9A", "\xF0\x9F\x8E\x9A"},  // a pair: one character
      {B("\x00\xD8" "A\0"), Replacement + "A", "\xED\xA0\x80" "A"},   // a high surrogate alone
      {B("\x9A\xDF\x3C\xD8"), Replacement + Replacement, "\xED\xBE\x9A\xED\xA0\xBC"},  // a pair the wrong way round
      {B("A\0" "B"), "A", "A"},  // an odd last byte
      {B("\0\0"), B("\0"), B("\0")},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16, LoneSurrogates::Replace), c.replaced) << testing::PrintToString(c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16, LoneSurrogates::Keep), c.kept) << testing::PrintToString(c.utf16);
  }
}

TEST(UnicodeText, Utf8ToUtf16) {
  const std::string replacement = B("\xFD\xFF");
  const struct {
    std::string utf8;
    std::string replaced;  // with LoneSurrogates::Replace
    std::string kept;      // with LoneSurrogates::Keep
  } cases[] = {
      {"-12", B("-\0" "1\0" "2\0"), B("-\0" "1\0" "2\0")},
      {"\xC3\xA9\xE2\x88\x92", B("\xE9\0\x12\x22"), B("\xE9\0\x12\x22")},
      {"\xF0\x9F\x8E\x9A", B("\x3C\xD8\x9A\xDF"), B("\x3C\xD8\x9A\xDF")},
      {"\xED\xA0\x80", replacement + replacement + replacement, B("\x00\xD8")},
      {"\xE9" "A", replacement + B("A\0"), replacement + B("A\0")},
      {B("a\0"), B("a\0\0\0"), B("a\0\0\0")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8, LoneSurrogates::Replace), c.replaced) << testing::PrintToString(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8, LoneSurrogates::Keep), c.kept) << testing::PrintToString(c.utf8);
  }
}

TEST(UnicodeText, KeptLoneSurrogatesComeBackAsTheyWere) {
  // What a version 5.00 file in UTF-16 holds is written back unchanged,
  // whatever units it has.
  const std::string units = B("A\0\x00\xD8\x3C\xD8\x9A\xDF\x9A\xDF\xFF\xFF\x00\xDC\x00\xD8");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(units, LoneSurrogates::Keep), LoneSurrogates::Keep), units);
}

}  // namespace
