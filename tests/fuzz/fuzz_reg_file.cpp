// The settings file reader and writer on arbitrary input. Beyond crashes,
// hangs and sanitizer reports, it checks what must hold for any file in the
// format: writing it back changes no value and is stable, and setting one
// value reads back as set and changes no other value. A version 5.00 file
// reads the same in UTF-16 and in UTF-8 (converted by iconv, where iconv
// can), and is written back the same in either. The text conversions under
// it keep any UTF-16 units through UTF-8 and back, and cleaning gives UTF-8.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/settings_file/reg_file.h"
#include "platform/linux/settings_file/unicode_text.h"

namespace {

using registry::RegFile;
using registry::RegValue;

constexpr std::string_view KeyName = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings file check failed: %s\n", what);
    std::abort();
  }
}

std::string FlipCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = char(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = char(c - 'A' + 'a');
    }
  }
  return s;
}

// `text` converted by iconv; nothing when iconv finds it ill-formed.
std::optional<std::string> Convert(std::string_view text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  Check(cd != iconv_t(-1), "iconv knows UTF-8 and UTF-16LE");
  std::string in(text);
  std::string out(4 * text.size() + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16Bom = "\xFF\xFE";

// A version 5.00 file, given in UTF-16 or UTF-8, reads the same in the other
// encoding and writes the same text back.
void CheckOtherEncoding(std::string_view text, const RegFile& read) {
  const bool utf16 = text.starts_with(Utf16Bom);
  std::optional<std::string> other;
  if (utf16) {
    text.remove_prefix(Utf16Bom.size());
    other = Convert(text.substr(0, text.size() / 2 * 2), "UTF-16LE", "UTF-8");  // an odd last byte is no character
    if (other) other->insert(0, Utf8Bom);
  } else {
    if (text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
    other = Convert(text, "UTF-8", "UTF-16LE");
    if (other) other->insert(0, Utf16Bom);
  }
  if (!other) return;
  const RegFile o = RegFile::Parse(*other, KeyName);
  Check(o.InFormat() && o.Unicode(), "the other encoding is in format");
  Check(o.ValueNames() == read.ValueNames(), "same value names in the other encoding");
  for (const auto& n : read.ValueNames()) Check(o.Query(n) == read.Query(n), "same values in the other encoding");

  const std::string mine = read.Text(), theirs = o.Text();
  std::string_view utf16Text = utf16 ? mine : theirs, utf8Text = utf16 ? theirs : mine;
  Check(utf16Text.starts_with(Utf16Bom), "a UTF-16 file is written in UTF-16");
  if (utf8Text.starts_with(Utf8Bom)) utf8Text.remove_prefix(Utf8Bom.size());
  Check(Convert(utf16Text.substr(Utf16Bom.size()), "UTF-16LE", "UTF-8") == utf8Text,
        "the same text is written in either encoding");
}

bool IsTextType(RegistryType type) {
  return type == RegistryType::String || type == RegistryType::ExpandString || type == RegistryType::MultiString;
}

bool Ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view units = text.substr(0, size / 2 * 2);
  using unicode::LoneSurrogates;
  Check(unicode::Utf8ToUtf16(unicode::Utf16ToUtf8(units, LoneSurrogates::Keep), LoneSurrogates::Keep) ==
            units,
        "UTF-16 units come back through UTF-8");
  Check(unicode::IsUtf8(unicode::CleanUtf8(text)), "cleaned text is UTF-8");

  const RegFile read = RegFile::Parse(text, KeyName);
  if (!read.InFormat()) return 0;
  const auto names = read.ValueNames();

  const std::string written = read.Text();
  const RegFile reread = RegFile::Parse(written, KeyName);
  Check(reread.InFormat(), "written file is in format");
  Check(reread.Text() == written, "writing is stable");
  Check(reread.ValueNames() == names, "same value names after writing");
  for (const auto& n : names) Check(reread.Query(n) == read.Query(n), "same values after writing");
  if (read.Unicode()) CheckOtherEncoding(text, read);

  // One value to set, taken from the input: an existing name in other
  // letters, or a new one; a type and bytes from the input's last bytes.
  const uint8_t pick = size ? data[size - 1] : 0;
  std::string name;
  if (!names.empty() && pick % 2 == 0) {
    name = FlipCase(names[pick / 2 % names.size()]);
  } else {
    name = std::string(text.substr(size / 2, pick % 8));
  }
  const size_t count = std::min<size_t>(size, pick % 4 == 0 ? 4 : pick % 97);
  RegValue value{RegistryType(pick % 12), std::vector<uint8_t>(data + size - count, data + size)};

  RegFile changed = reread;
  const bool plainName = name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
  const bool set = changed.Set(name, value);
  if (!read.Unicode()) {
    Check(set == plainName, "only names with line breaks or NUL are refused");
  } else if (!set) {
    // A version 5.00 file holds Unicode text: a name or a text that is not
    // UTF-8 may be refused too, plain ASCII never.
    const auto data = std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    Check(!plainName || !Ascii(name) || (IsTextType(value.type) && !Ascii(data)),
          "only names with line breaks or NUL, or text that is not UTF-8, are refused");
  }
  if (!set) {
    Check(changed.Text() == written, "a refused value changes nothing");
    return 0;
  }
  const std::string rewritten = changed.Text();
  const RegFile after = RegFile::Parse(rewritten, KeyName);
  Check(after.Text() == rewritten, "writing after a change is stable");
  Check(after.Query(name) == value, "the value set reads back");
  size_t others = 0;
  for (const auto& n : names) {
    if (registry::SameValueName(n, name)) continue;
    ++others;
    Check(after.Query(n) == read.Query(n), "other values unchanged");
  }
  Check(after.ValueNames().size() == others + 1, "one value added at most, none lost");
  return 0;
}
