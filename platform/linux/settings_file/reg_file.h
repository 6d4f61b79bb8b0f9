// The text of a registry export that holds one key's values:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Orvane\Quorvel]
//   "cal"="-12"
//   "left"=dword:ffffff38
//   "blob"=hex:01,02,03
//   @=hex(2):25,00
//
// A long byte list goes on over lines that end in a backslash. Two kinds are
// read. "REGEDIT4" files hold 8-bit text (UTF-8 on Linux): a
// quoted string and the bytes of hex(1), hex(2) and hex(7) are that text,
// handed out as they stand. "Windows Registry Editor Version 5.00" files,
// which regedit exports, hold Unicode text: the file is UTF-16LE with a
// byte-order mark, as regedit writes it, or UTF-8 with or without one, and
// hex(1), hex(2) and hex(7) bytes are UTF-16LE text. Their text is handed out
// as the meter reads it from a registry that imported the file: in UTF-8,
// with U+FFFD for what is no character (a lone surrogate, a byte that starts
// no UTF-8 character). Other data (dword, hex, hex(b), ...) is bytes in both.
//
// Reading keeps every line as it stands; the values of the one key this file
// is for are understood, everything else (comments, blank lines, other keys,
// lines that cannot be read) is carried along untouched. Writing changes only
// the values that are set. A REGEDIT4 file is written with LF line ends and no
// byte-order mark; a version 5.00 file keeps its kind, its encoding and its
// byte-order mark, and its line ends (CR LF unless its first line ended in a
// bare LF), so that every line it is not told to change means to a registry
// what it meant before. No I/O happens here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meter/registry_types.h"

namespace registry {

struct RegValue {
  RegistryType type = RegistryType::NoType;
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
  // a NUL character) or without a "REGEDIT4" or "Windows Registry Editor
  // Version 5.00" first line (in UTF-16 only the latter). Such a file holds
  // no values and must not be written back.
  bool InFormat() const { return format_ != Format::None; }

  // A "Windows Registry Editor Version 5.00" file: its text is Unicode.
  bool Unicode() const { return format_ == Format::Version5; }

  // The value stored under `name` (any letter case), as a registry holds it
  // after importing the file: a later line for the same name wins. Nothing
  // when the name is absent or its line cannot be read.
  std::optional<RegValue> Query(std::string_view name) const;

  // The names of the key's values, each once, in the spelling of its first line.
  std::vector<std::string> ValueNames() const;

  // Stores `value` under `name`: the first line with that name (any case) is
  // replaced, keeping its spelling, and every later line with that name is
  // dropped; a new name goes after the key's last value. False (and nothing
  // changed) when the file is not in format or the value cannot be written
  // in it: a name with CR, LF or NUL, or in a Unicode file a name, or the
  // text of a REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ, that is not UTF-8.
  bool Set(std::string_view name, const RegValue& value);

  // The whole file in its kind, encoding and line ends, ending with a line end.
  std::string Text() const;

 private:
  struct Line {
    enum class Kind { Other, Section, Value } kind = Kind::Other;
    // As read, without the line end; physical lines joined by "\n". A UTF-16
    // file's text is held as UTF-8, a surrogate without its partner in its
    // own 3-byte form, so that it is written back unchanged.
    std::string text;
    bool ours = false;  // a key line for this file's key, or a value line under one
    std::string name;  // Kind::Value: the value's name ("" for @)
    std::optional<RegValue> value;  // Kind::Value: the data, when it could be read
  };
  static Line Plain(std::string text) { return Line{Line::Kind::Other, std::move(text), false, {}, {}}; }
  static Line KeyLine(std::string text) { return Line{Line::Kind::Section, std::move(text), true, {}, {}}; }

  enum class Format { None, Regedit4, Version5 };
  enum class Encoding { Utf8, Utf8WithBom, Utf16 };

  std::string keyName_;
  Format format_ = Format::None;
  Encoding encoding_ = Encoding::Utf8;
  bool crlf_ = false;  // line ends written as CR LF
  std::vector<Line> lines_;
};

// One value line, "name"=data, as the export writes it (long byte lists are
// continued over lines ending in a backslash, joined here by LF), for a
// REGEDIT4 file or, with `unicode`, a version 5.00 file. Nothing when the
// name holds CR, LF or NUL, or with `unicode` when the name or the text of a
// REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ is not UTF-8.
std::optional<std::string> FormatValueLine(std::string_view name, const RegValue& value, bool unicode = false);

}  // namespace registry
