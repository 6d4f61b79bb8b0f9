/*
 * Decodes text one UTF-8 sequence at a time. SequenceAt rejects overlong forms, surrogates, values
 * past U+10FFFF, sequences cut short and stray continuation bytes. WellFormedUtf8 replaces each
 * rejected byte with U+FFFD. OneLineText escapes rejected bytes and control characters, so its
 * output holds no line break.
 */
#include "tools/analyse/line_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The UTF-8 sequence at `i`: its length in bytes (0 when it is not well
// formed) and its code point.
struct Sequence {
  size_t length = 0;
  uint32_t code = 0;
};

Sequence SequenceAt(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  uint32_t least = 0;  // the least code point a sequence of this length may carry
  uint32_t code = 0;
  // A continuation byte (0x80 to 0xbf) or 0xf8 to 0xff as a lead byte falls to the last branch and
  // is rejected.
  if (lead < 0x80) {
    return {1, lead};
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2, least = 0x80, code = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, least = 0x800, code = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, least = 0x10000, code = lead & 0x07;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return {};
    code = code << 6 | (byte(i + k) & 0x3f);
  }
  // C0 80 decodes to 0, below least 0x80, so it is overlong. ED A0 80 decodes to 0xD800, a
  // surrogate.
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  return {length, code};
}

void AppendByteEscape(std::string& out, unsigned char byte) {
  char escape[5];
  // The five bytes hold the backslash, the x, two hex digits and the terminator.
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  out += escape;
}

}  // namespace

std::string WellFormedUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const Sequence sequence = SequenceAt(text, i);
    if (sequence.length > 0) {
      out.append(text, i, sequence.length);
      i += sequence.length;
    } else {
      out += "\xef\xbf\xbd";
      // Moving on by one byte keeps a valid sequence that starts inside a broken one: E2 41
      // becomes U+FFFD then A.
      ++i;
    }
  }
  return out;
}

std::string OneLineText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const Sequence sequence = SequenceAt(text, i);
    const uint32_t code = sequence.code;
    if (sequence.length == 0) {
      AppendByteEscape(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (code == '\\') {
      out += "\\\\";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
      // C1 controls come as two-byte sequences, so U+0085 becomes \xc2\x85 and each of its bytes
      // still shows.
      for (size_t k = 0; k < sequence.length; ++k) AppendByteEscape(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text, i, sequence.length);
    }
    i += sequence.length;
  }
  return out;
}
