/*
 * Converts text between UTF-8 and UTF-16LE bytes and checks or repairs UTF-8. NextUtf8 decodes one
 * code point at a time and refuses overlong forms, values above U+10FFFF and, unless asked,
 * surrogate forms. IsUtf8, CleanUtf8 and Utf8ToUtf16 walk their input through it, Utf16ToUtf8
 * pairs surrogates itself, and AppendUtf8 writes each result.
 */
#include "platform/linux/settings_file/unicode_text.h"

#include <cstdint>
#include <optional>

namespace unicode {
namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Any code point, a lone surrogate too (in the 3-byte form it would have).
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | c >> 6));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | c >> 12));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | c >> 18));
    out.push_back(char(0x80 | (c >> 12 & 0x3F)));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// The code point whose UTF-8 form starts at s[i], moving i past it; nothing
// (i unchanged) when no well-formed one starts there. With `surrogates` the
// 3-byte form of a surrogate counts as well-formed.
std::optional<char32_t> NextUtf8(std::string_view s, size_t& i, bool surrogates) {
  const auto lead = uint8_t(s[i]);
  if (lead < 0x80) return char32_t(s[i++]);
  size_t length = 0;
  char32_t least = 0;  // a longer form than needed is ill-formed
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  // The lead byte keeps 7 - length payload bits: 0xE2 with length 3 gives 0xE2 & 0x0F = 0x2.
  char32_t c = lead & (0x7F >> length);
  // Checked before any continuation byte is read, so a form cut off at the end of s fails rather
  // than reading past it.
  if (s.size() - i < length) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    const auto b = uint8_t(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (b & 0x3F);
  }
  // C0 80 decodes to 0, which is below least 0x80, so it is refused as overlong.
  if (c < least || c > 0x10FFFF || (IsSurrogate(c) && !surrogates)) return std::nullopt;
  i += length;
  return c;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (!NextUtf8(text, i, false)) return false;
  return true;
}

std::string CleanUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    auto c = NextUtf8(text, i, true);
    // Only the lead byte is skipped, so a good character right after it is still kept.
    if (!c) ++i;
    // With surrogates allowed, ED A0 80 is consumed whole as 0xD800 and becomes one U+FFFD, not
    // three.
    if (c && !IsSurrogate(*c)) {
      out.append(text.substr(start, i - start));
    } else {
      AppendUtf8(out, ReplacementCharacter);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, LoneSurrogates lone) {
  std::string out;
  // Integer division leaves out an odd last byte.
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) { return char32_t(uint8_t(bytes[2 * k]) | uint8_t(bytes[2 * k + 1]) << 8); };
  for (size_t k = 0; k < units; ++k) {
    char32_t c = unit(k);
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high unit with no low one after
    // it falls to the lone case.
    if (IsHighSurrogate(c) && k + 1 < units && IsLowSurrogate(unit(k + 1))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(++k) - 0xDC00);
    } else if (IsSurrogate(c) && lone == LoneSurrogates::Replace) {
      c = ReplacementCharacter;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToUtf16(std::string_view text, LoneSurrogates lone) {
  std::string out;
  auto append = [&](char32_t unit) {
    out.push_back(char(unit & 0xFF));
    out.push_back(char(unit >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    char32_t c = ReplacementCharacter;
    if (auto next = NextUtf8(text, i, lone == LoneSurrogates::Keep)) {
      c = *next;
    } else {
      ++i;
    }
    // 0x1F600 - 0x10000 = 0xF600, which splits into D800 + 0x3D and DC00 + 0x200.
    if (c >= 0x10000) {
      append(0xD800 + ((c - 0x10000) >> 10));
      append(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      append(c);
    }
  }
  return out;
}

}  // namespace unicode
