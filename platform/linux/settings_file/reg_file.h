/* The text of a registry export ("REGEDIT4") that holds one key's values:

     REGEDIT4

     [HKEY_CURRENT_USER\Software\Orvane\Quorvel]
     "cal"="-12"
     "left"=dword:ffffff38
     "blob"=hex:01,02,\
       03
     @=hex(2):25,00

   Reading keeps every line as it stands; the values of the one key this file
   is for are understood, everything else (comments, blank lines, other keys,
   lines that cannot be read) is carried along untouched. Writing changes only
   the value that is set and writes LF line ends. No I/O happens here. */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// Value types, numbered as the registry numbers them.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

struct RegValue {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  bool operator==(const RegValue&) const = default;
};

// Value names compare without regard to (ASCII) letter case.
bool SameValueName(std::string_view a, std::string_view b);

class RegFile {
 public:
  // A file with the header and the key line and no values. `keyName` is the
  // full key path as it stands between the brackets.
  static RegFile Empty(std::string_view keyName);
  // Reads `text` as the file for `keyName`.
  static RegFile Parse(std::string_view text, std::string_view keyName);

  // False for a file that is not a registry export at all: not text (it holds
  // a NUL byte) or without the "REGEDIT4" first line. Such a file holds no
  // values and must not be written back.
  bool InFormat() const { return inFormat_; }

  // The value stored under `name` (any letter case), as a registry holds it
  // after importing the file: a later line for the same name wins. Nothing
  // when the name is absent or its line cannot be read.
  std::optional<RegValue> Query(std::string_view name) const;

  // The names of the key's values, each once, in the spelling of its first line.
  std::vector<std::string> ValueNames() const;

  // Stores `value` under `name`: the first line with that name (any case) is
  // replaced, keeping its spelling, and every later line with that name is
  // dropped; a new name goes after the key's last value. False (and nothing
  // changed) when the name cannot be written in this format (CR, LF or NUL
  // in it) or the file is not in format.
  bool Set(std::string_view name, const RegValue& value);

  // The whole file, LF line ends, ending with a line end.
  std::string Text() const;

 private:
  struct Line {
    enum Kind { kOther, kSection, kValue } kind = kOther;
    std::string text;  // as read (without CR), physical lines joined by "\n"
    bool ours = false;  // a key line for this file's key, or a value line under one
    std::string name;  // kValue: the value's name ("" for @)
    std::optional<RegValue> value;  // kValue: the data, when it could be read
  };
  static Line Plain(std::string text) { return Line{Line::kOther, std::move(text), false, {}, {}}; }
  static Line KeyLine(std::string text) { return Line{Line::kSection, std::move(text), true, {}, {}}; }

  std::string keyName_;
  bool inFormat_ = false;
  std::vector<Line> lines_;
};

// One value line, "name"=data, as the export writes it (long byte lists are
// continued over lines ending in a backslash). Nothing when the name holds
// CR, LF or NUL.
std::optional<std::string> FormatValueLine(std::string_view name, const RegValue& value);

}  // namespace registry
