// Unicode text in the two encodings the settings file meets: UTF-8, the
// meter's own text and a REGEDIT4 file's, and UTF-16LE, which regedit's
// version 5.00 exports and a registry's text values hold. Text is handed
// around as UTF-8; what is no character becomes U+FFFD where it must be read,
// and a surrogate without its partner can be carried through unchanged where
// a file is written back as it was read.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// What to do with a UTF-16 surrogate that has no partner.
enum class LoneSurrogates {
  Replace,  // it is no character: U+FFFD
  Keep,     // carried as the 3-byte form UTF-8 would give it, and back
};

// Well-formed UTF-8 (no surrogate forms, nothing above U+10FFFF, no longer
// form than needed).
bool IsUtf8(std::string_view text);

// `text` as well-formed UTF-8: each byte that starts no well-formed character,
// and the 3-byte form of a surrogate, becomes U+FFFD.
std::string CleanUtf8(std::string_view text);

// UTF-16LE bytes as UTF-8. A pair of surrogates is one character; a lone one
// goes as `lone` says; an odd last byte is no character and is dropped.
std::string Utf16ToUtf8(std::string_view bytes, LoneSurrogates lone);

// UTF-8 text as UTF-16LE bytes. With LoneSurrogates::Keep the 3-byte form of
// a surrogate is taken as that surrogate. Each byte that starts no
// well-formed character becomes U+FFFD (with Replace, each byte of a
// surrogate's form too).
std::string Utf8ToUtf16(std::string_view text, LoneSurrogates lone);

}  // namespace unicode
