// The settings file reader and writer on arbitrary input. Beyond crashes,
// hangs and sanitizer reports, it checks what must hold for any file in the
// format: writing it back changes no value and is stable, and setting one
// value reads back as set and changes no other value.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/settings_file/reg_file.h"

namespace {

using registry::RegFile;
using registry::RegValue;

constexpr std::string_view kKey = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegFile read = RegFile::Parse(text, kKey);
  if (!read.InFormat()) return 0;
  const auto names = read.ValueNames();

  const std::string written = read.Text();
  const RegFile reread = RegFile::Parse(written, kKey);
  Check(reread.InFormat(), "written file is in format");
  Check(reread.Text() == written, "writing is stable");
  Check(reread.ValueNames() == names, "same value names after writing");
  for (const auto& n : names) Check(reread.Query(n) == read.Query(n), "same values after writing");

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
  RegValue value{uint32_t(pick % 12), std::vector<uint8_t>(data + size - count, data + size)};

  RegFile changed = reread;
  const bool writable = name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
  Check(changed.Set(name, value) == writable, "only names with line breaks or NUL are refused");
  if (!writable) {
    Check(changed.Text() == written, "a refused name changes nothing");
    return 0;
  }
  const std::string rewritten = changed.Text();
  const RegFile after = RegFile::Parse(rewritten, kKey);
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
