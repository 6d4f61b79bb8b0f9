/*
 * Reads a registry export into its physical lines and writes it back, so that a line nobody set
 * comes out as it went in. Parse decodes UTF-16 or UTF-8 text, marks the key lines for keyName_
 * and parses value lines only under those keys. Query, ValueNames and Set then work on that shared
 * line list, with Set building its text through FormatValueLine. Text joins the lines with the
 * file's own line ends and encoding. A RegFile comes from Empty or Parse before any other call.
 */
#include "platform/linux/settings_file/reg_file.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/settings_file/unicode_text.h"

namespace registry {
namespace {

using unicode::IsUtf8;
using unicode::LoneSurrogates;
using unicode::Utf16ToUtf8;
using unicode::Utf8ToUtf16;

constexpr std::string_view Regedit4Header = "REGEDIT4";
constexpr std::string_view Version5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16Bom = "\xFF\xFE";
// A byte entry is wrapped when the current line plus its three characters would pass this width.
constexpr size_t LineWidth = 78;  // byte lists are wrapped before this column

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 1 to `maxDigits` hex digits and nothing else.
std::optional<uint32_t> ParseHexNumber(std::string_view s, size_t maxDigits) {
  // At most eight digits keeps the result inside 32 bits, so the shifts below cannot overflow.
  // Byte lists use a limit of two.
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    // For example, "1f" gives 0x1 and then 0x1f, which is 31.
    n = n << 4 | uint32_t(d);
  }
  return n;
}

// The types whose data a Unicode file holds as UTF-16LE text.
bool IsTextType(RegistryType type) {
  return type == RegistryType::String || type == RegistryType::ExpandString || type == RegistryType::MultiString;
}

std::string_view AsText(const std::vector<uint8_t>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::vector<uint8_t> AsBytes(std::string_view s) { return {s.begin(), s.end()}; }

// Key paths compare without regard to case; a trailing backslash is ignored.
bool SameKeyName(std::string_view a, std::string_view b) {
  // For example, "HKEY_CURRENT_USER\A\" and "hkey_current_user\a" match.
  if (a.ends_with('\\')) a.remove_suffix(1);
  if (b.ends_with('\\')) b.remove_suffix(1);
  return SameText(a, b);
}

// A quoted text at the start of `s`, with \\ and \" as its only escapes.
// On success `s` is left just past the closing quote.
std::optional<std::string> ParseQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // Any other escape, such as \n, or a backslash at the very end rejects the whole text. In
      // that case `s` is left untouched.
      if (++i == s.size() || (s[i] != '\\' && s[i] != '"')) return std::nullopt;
      c = s[i];
    }
    out.push_back(c);
  }
  return std::nullopt;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

struct NameAndData {
  std::string name;
  std::string_view data;  // after the '=' and its blanks, up to the line end
};

// "name"=data or @=data, blanks allowed around the '='.
std::optional<NameAndData> ParseValueLine(std::string_view line) {
  std::string_view s = TrimLeft(line);
  NameAndData out;
  // '@' is the key's default value, which is held under the name "".
  if (!s.empty() && s.front() == '@') {
    s.remove_prefix(1);
  } else if (auto name = ParseQuoted(s)) {
    out.name = std::move(*name);
  } else {
    return std::nullopt;
  }
  s = TrimLeft(s);
  if (s.empty() || s.front() != '=') return std::nullopt;
  out.data = TrimLeft(s.substr(1));
  return out;
}

// hex:.. or hex(N):.. after its continuations have been joined: comma
// separated bytes of one or two hex digits; an empty list is zero bytes.
std::optional<RegValue> ParseHexData(std::string_view s) {
  RegValue v;
  // Callers pass this only after a case-blind "hex" prefix check, so three characters are always
  // there to drop.
  s.remove_prefix(3);  // "hex"
  if (!s.empty() && s.front() == '(') {
    size_t close = s.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    // Any number of up to eight hex digits becomes the type, so "hex(7)" gives 7.
    auto type = ParseHexNumber(s.substr(1, close - 1), 8);
    if (!type) return std::nullopt;
    v.type = static_cast<RegistryType>(*type);
    s.remove_prefix(close + 1);
  } else {
    v.type = RegistryType::Binary;
  }
  if (s.empty() || s.front() != ':') return std::nullopt;
  s = TrimRight(TrimLeft(s.substr(1)));
  // "hex:" followed only by blanks gives a value with no bytes.
  if (s.empty()) return v;
  while (true) {
    size_t comma = s.find(',');
    // Each piece is trimmed, so "01, 2" gives 01 02. An empty piece, as after a trailing comma,
    // fails the whole value.
    auto byte = ParseHexNumber(TrimRight(TrimLeft(s.substr(0, comma))), 2);
    if (!byte) return std::nullopt;
    v.data.push_back(uint8_t(*byte));
    if (comma == std::string_view::npos) return v;
    s.remove_prefix(comma + 1);
  }
}

// The data of one value: `segments` are its physical lines (the first one
// from the data on), all but the last ending in a backslash. In a `unicode`
// file text is Unicode, and is handed out as UTF-8.
std::optional<RegValue> ParseData(const std::vector<std::string_view>& segments, bool unicode) {
  std::string joined;
  // For example, "hex:01,\" followed by "  02" joins to "hex:01,02", with the backslash and the
  // indent removed.
  for (size_t i = 0; i < segments.size(); ++i) {
    std::string_view seg = TrimRight(segments[i]);
    if (i > 0) seg = TrimLeft(seg);
    if (i + 1 < segments.size()) seg.remove_suffix(1);  // the continuation backslash
    joined += seg;
  }
  std::string_view s = TrimRight(joined);

  if (!s.empty() && s.front() == '"') {
    auto text = ParseQuoted(s);
    if (!text || !TrimLeft(s).empty()) return std::nullopt;
    // The quoted text becomes REG_SZ bytes with one NUL appended, so "ab" gives 61 62 00.
    RegValue v{RegistryType::String, AsBytes(unicode ? unicode::CleanUtf8(*text) : *text)};
    v.data.push_back(0);
    return v;
  }
  if (StartsWithText(s, "dword:")) {
    auto n = ParseHexNumber(s.substr(6), 8);
    if (!n) return std::nullopt;
    // The value is stored little-endian, so dword:00000102 gives 02 01 00 00.
    return RegValue{RegistryType::Dword, {uint8_t(*n), uint8_t(*n >> 8), uint8_t(*n >> 16), uint8_t(*n >> 24)}};
  }
  if (StartsWithText(s, "hex")) {
    auto v = ParseHexData(s);
    // In a Unicode file the bytes of text types are UTF-16LE, and here they become UTF-8, so
    // callers see the same form whichever kind the file is.
    if (v && unicode && IsTextType(v->type)) v->data = AsBytes(Utf16ToUtf8(AsText(v->data), LoneSurrogates::Replace));
    return v;
  }
  return std::nullopt;  // also "-", the mark that deletes a value on import
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Does this physical line continue on the next one? Only a line ending in
// a backslash, and only into a line that goes on with hex digits.
bool ContinuesInto(std::string_view line, std::string_view next) {
  next = TrimLeft(next);
  // The hex-digit check keeps a backslash-ended line from swallowing a following "name"= line or
  // key line.
  return TrimRight(line).ends_with('\\') && !next.empty() && HexDigit(next.front()) >= 0;
}

bool WritableName(std::string_view name) {
  // The length 3 is given explicitly so that the NUL is part of the set.
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A text that can stand between quotes: exactly one NUL, at its end, and no
// line break.
bool QuotableText(const std::vector<uint8_t>& data) {
  if (data.empty() || data.back() != 0) return false;
  // For example, 61 00 is quotable. A multi-string such as 61 00 62 00 00 is not, and is written
  // as hex(1) instead.
  return std::none_of(data.begin(), data.end() - 1, [](uint8_t b) { return b == 0 || b == '\r' || b == '\n'; });
}

}  // namespace

bool SameValueName(std::string_view a, std::string_view b) { return SameText(a, b); }

std::optional<std::string> FormatValueLine(std::string_view name, const RegValue& value, bool unicode) {
  if (!WritableName(name)) return std::nullopt;
  if (unicode && (!IsUtf8(name) || (IsTextType(value.type) && !IsUtf8(AsText(value.data))))) return std::nullopt;
  std::string out;
  if (name.empty()) {
    out = "@";
  } else {
    AppendQuoted(out, name);
  }
  out += '=';
  char buf[32];
  if (value.type == RegistryType::String && QuotableText(value.data)) {
    // The final NUL is left out here and Parse appends it again, so the value survives a round
    // trip.
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
    return out;
  }
  if (value.type == RegistryType::Dword && value.data.size() == 4) {
    const auto& d = value.data;
    // d[3] is widened before its shift, so bit 31 is never shifted into a signed int.
    std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24));
    return out + buf;
  }
  if (value.type == RegistryType::Binary) {
    out += "hex:";
  } else {
    // The type is printed in lowercase hex without padding, so type 2 gives "hex(2):".
    std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(static_cast<uint32_t>(value.type)));
    out += buf;
  }
  std::string utf16;  // a Unicode file's text data
  // This is the inverse of ParseData: UTF-8 text goes back to the UTF-16LE bytes a Unicode file
  // holds.
  if (unicode && IsTextType(value.type)) utf16 = Utf8ToUtf16(AsText(value.data), LoneSurrogates::Replace);
  const std::string_view bytes = unicode && IsTextType(value.type) ? std::string_view(utf16) : AsText(value.data);
  size_t lineStart = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool last = i + 1 == bytes.size();
    std::snprintf(buf, sizeof buf, last ? "%02x" : "%02x,", unsigned(uint8_t(bytes[i])));
    if (out.size() - lineStart + 3 > LineWidth) {
      out += "\\\n  ";
      // lineStart points at the two-blank indent, so the indent counts toward LineWidth.
      lineStart = out.size() - 2;
    }
    out += buf;
  }
  return out;
}

RegFile RegFile::Empty(std::string_view keyName) {
  RegFile f;
  f.keyName_ = keyName;
  f.format_ = Format::Regedit4;
  // The layout is the header, a blank line, the key line and a blank line.
  f.lines_.push_back(Plain(std::string(Regedit4Header)));
  f.lines_.push_back(Plain(""));
  f.lines_.push_back(KeyLine("[" + std::string(keyName) + "]"));
  f.lines_.push_back(Plain(""));
  return f;
}

RegFile RegFile::Parse(std::string_view bytes, std::string_view keyName) {
  RegFile f;
  f.keyName_ = keyName;
  const bool utf16 = bytes.starts_with(Utf16Bom);
  const std::string decoded =
      utf16 ? Utf16ToUtf8(bytes.substr(Utf16Bom.size()), LoneSurrogates::Keep) : std::string();
  std::string_view text = utf16 ? std::string_view(decoded) : bytes;
  // This check runs after UTF-16 decoding, so only a NUL inside the decoded text marks the file as
  // not text. Such a file keeps Format::None and no lines.
  if (text.find('\0') != std::string_view::npos) return f;  // not text
  const bool bom = !utf16 && text.starts_with(Utf8Bom);
  if (bom) text.remove_prefix(Utf8Bom.size());
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty()) return f;
  const std::string_view header = TrimRight(lines[0]);
  // A "REGEDIT4" header in a UTF-16 file is not accepted and falls to the None branch.
  if (header == Regedit4Header && !utf16) {
    f.format_ = Format::Regedit4;  // written back without the byte-order mark, LF line ends
  } else if (header == Version5Header) {
    f.format_ = Format::Version5;
    f.encoding_ = utf16 ? Encoding::Utf16 : bom ? Encoding::Utf8WithBom : Encoding::Utf8;
    const size_t end = text.find('\n');
    // A file whose first line has no LF is written with CR LF.
    f.crlf_ = end == std::string_view::npos || (end > 0 && text[end - 1] == '\r');
  } else {
    return f;
  }
  f.lines_.push_back(Plain(std::string(lines[0])));

  bool inOurKey = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    Line line = Plain(std::string(lines[i]));
    std::string_view t = TrimRight(TrimLeft(lines[i]));
    if (t.starts_with('[')) {
      // Every key line ends the previous key; only our own key's values count.
      line.kind = Line::Kind::Section;
      // Only a bracketed name equal to keyName_ counts as ours, so a "[-...]" key deletion never
      // matches.
      line.ours = t.size() >= 2 && t.ends_with(']') && SameKeyName(t.substr(1, t.size() - 2), f.keyName_);
      inOurKey = line.ours;
    } else if (auto nd = ParseValueLine(lines[i])) {
      std::vector<std::string_view> segments{nd->data};
      // Only hex data can go on over several lines; quoted and dword data always end on their own
      // line.
      if (StartsWithText(nd->data, "hex")) {
        while (i + 1 < lines.size() && ContinuesInto(lines[i], lines[i + 1])) {
          ++i;
          // The joined physical lines stay separate, and Text turns each '\n' back into the file's
          // line end.
          line.text += '\n';
          line.text += lines[i];
          segments.push_back(lines[i]);
        }
      }
      // Value lines under other keys stay Kind::Other and are carried along without being parsed.
      if (inOurKey) {
        line.kind = Line::Kind::Value;
        line.ours = true;
        line.name = std::move(nd->name);
        // This may be nullopt when the data cannot be read, and Query then reports the name as
        // absent.
        line.value = ParseData(segments, f.Unicode());
      }
    }
    f.lines_.push_back(std::move(line));
  }
  return f;
}

std::optional<RegValue> RegFile::Query(std::string_view name) const {
  // The search goes from the end so that the last line for a name wins, even when that line could
  // not be read.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (it->kind == Line::Kind::Value && SameValueName(it->name, name)) return it->value;
  return std::nullopt;
}

std::vector<std::string> RegFile::ValueNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind != Line::Kind::Value) continue;
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameValueName(n, line.name); }))
      names.push_back(line.name);
  }
  return names;
}

bool RegFile::Set(std::string_view name, const RegValue& value) {
  if (!InFormat()) return false;
  // Formatting with the new name first checks that the value can be written before anything is
  // changed, so a false return leaves the lines as they were.
  std::optional<std::string> text = FormatValueLine(name, value, Unicode());
  if (!text) return false;

  std::vector<size_t> matches;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Kind::Value && SameValueName(lines_[i].name, name)) matches.push_back(i);

  if (!matches.empty()) {
    Line& first = lines_[matches[0]];
    // The stored spelling is kept when it can be written; otherwise the line takes the new name.
    if (auto kept = FormatValueLine(first.name, value, Unicode())) {
      first.text = std::move(*kept);
    } else {
      first.text = std::move(*text);
      first.name = name;
    }
    first.value = value;
    // Lines are removed from the last match backward, so an erase never shifts an index still to
    // be handled.
    for (size_t k = matches.size(); k-- > 1;) {
      // After a line left ending in a backslash, a blank line stays in the
      // dropped line's place, so that the next line is not read as its
      // continuation.
      const Line& before = lines_[matches[k] - 1];
      // A blank line is always blank after trimming, which ends the continuation before the
      // following line.
      if (TrimRight(std::string_view(before.text)).ends_with('\\')) {
        lines_[matches[k]] = Plain("");
      } else {
        lines_.erase(lines_.begin() + ptrdiff_t(matches[k]));
      }
    }
    return true;
  }

  Line line{Line::Kind::Value, std::move(*text), true, std::string(name), value};
  size_t section = lines_.size();
  for (size_t i = lines_.size(); i-- > 0;) {
    if (lines_[i].kind == Line::Kind::Section && lines_[i].ours) {
      section = i;
      break;
    }
  }
  // When the file has no line for our key, a new key block is appended, with a blank line before
  // it unless the last line is already blank.
  if (section == lines_.size()) {
    if (!TrimRight(lines_.back().text).empty()) lines_.push_back(Plain(""));
    lines_.push_back(KeyLine("[" + keyName_ + "]"));
    lines_.push_back(std::move(line));
    lines_.push_back(Plain(""));
    return true;
  }
  size_t after = section;
  // The new value goes after the last value line of the last key line that is ours, or directly
  // after that key line when it has no values.
  for (size_t i = section + 1; i < lines_.size() && lines_[i].kind != Line::Kind::Section; ++i)
    if (lines_[i].kind == Line::Kind::Value) after = i;
  lines_.insert(lines_.begin() + ptrdiff_t(after + 1), std::move(line));
  return true;
}

std::string RegFile::Text() const {
  const std::string_view lineEnd = crlf_ ? "\r\n" : "\n";
  std::string out;
  if (encoding_ == Encoding::Utf8WithBom) out = Utf8Bom;
  for (const Line& line : lines_) {
    for (char c : line.text) {
      if (c == '\n') {
        out += lineEnd;
      } else {
        out.push_back(c);
      }
    }
    // Every line, the last one included, ends with a line end.
    out += lineEnd;
  }
  // The UTF-16 form is rebuilt from the UTF-8 text with its byte-order mark in front.
  if (encoding_ == Encoding::Utf16) return std::string(Utf16Bom) + Utf8ToUtf16(out, LoneSurrogates::Keep);
  return out;
}

}  // namespace registry
