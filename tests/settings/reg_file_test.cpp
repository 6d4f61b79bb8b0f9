// The registry export text: what is read from it and what is written.
#include "platform/linux/settings_file/reg_file.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace registry;

// The test at 565 finds values under this key written in lower case with a trailing backslash.
constexpr std::string_view KeyName = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";

// The bytes of s without a terminating NUL. Callers that want one give an explicit length that
// includes it.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(RegFile, ReadsTheValuesOfAnExport) {
  // Covers a UTF-8 BOM, CRLF ends, a comment, the default value "@", escaped quotes in a name and
  // spaces around '='. It also has a short dword, hex data continued over lines with leading
  // blanks, an upper-case HEX, and broken lines.
  const RegFile f = RegFile::Parse(
      "\xEF\xBB\xBF"
      "REGEDIT4\r\n"
      "\r\n"
      "[hkey_current_user\\software\\orvane\\quorvel\\]\r\n"
      "; a comment\r\n"
      "@=\"C:\\\\Program Files\\\\\"\r\n"
      "\"say \\\"hi\\\"\"=\"\"\r\n"
      "\"n\" = dword:2A\r\n"
      "\"list\"=hex(7):61,00,\\\r\n"
      "  62,00,\\\r\n"
      "\t00\r\n"
      "\"exp\"=HEX(2):25,00\r\n"
      "\"q\"=hex(b):01,02,03,04,05,06,07,08\r\n"
      "\"empty\"=hex:\r\n"
      "\"gone\"=-\r\n"
      "\"bad escape\"=\"a\\tb\"\r\n"
      "\"odd\"=hex:1,2,3\r\n"
      "\"cut\"=hex:01,\\\r\n"
      "\"next\"=dword:00000001\r\n",
      KeyName);
  ASSERT_TRUE(f.InFormat());
  const struct {
    const char* name;
    std::optional<RegValue> want;
  } cases[] = {
      {"", RegValue{RegistryType::String, Bytes(std::string_view("C:\\Program Files\\\0", 18))}},
      {"SAY \"HI\"", RegValue{RegistryType::String, {0}}},
      {"n", RegValue{RegistryType::Dword, {0x2a, 0, 0, 0}}},
      {"list", RegValue{RegistryType::MultiString, {'a', 0, 'b', 0, 0}}},
      {"exp", RegValue{RegistryType::ExpandString, {'%', 0}}},
      {"q", RegValue{RegistryType(0xb), {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"empty", RegValue{RegistryType::Binary, {}}},
      {"odd", RegValue{RegistryType::Binary, {1, 2, 3}}},
      {"next", RegValue{RegistryType::Dword, {1, 0, 0, 0}}},
      {"gone", std::nullopt},
      {"bad escape", std::nullopt},
      {"cut", std::nullopt},
      {"absent", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Query(c.name), c.want) << '"' << c.name << '"';
}

// `ascii` in UTF-16LE, the encoding of regedit's version 5.00 exports.
std::string Utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

const std::string Utf16Bom = "\xFF\xFE";
const std::string UnicodeKeyStart =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\r\n";

TEST(RegFile, OnlyARegistryExportIsInFormat) {
  for (std::string text : {std::string("REGEDIT4"), std::string("REGEDIT4 \r\n"), std::string("\xEF\xBB\xBFREGEDIT4\n"),
                           std::string("Windows Registry Editor Version 5.00"),
                           std::string("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"),
                           Utf16Bom + Utf16("Windows Registry Editor Version 5.00\r\n")})
    EXPECT_TRUE(RegFile::Parse(text, KeyName).InFormat()) << text;
  for (std::string text : {std::string(""), std::string("\nREGEDIT4\n"), std::string("REGEDIT4\n\0\n", 11),
                           std::string("Windows Registry Editor Version 5\r\n"),
                           Utf16Bom + Utf16("Windows Reg"),
                           Utf16Bom + Utf16("REGEDIT4\r\n"),
                           Utf16("Windows Registry Editor Version 5.00\r\n"),
                           Utf16Bom + Utf16(std::string_view("Windows Registry Editor Version 5.00\r\n\0\r\n", 41))})
    EXPECT_FALSE(RegFile::Parse(text, KeyName).InFormat()) << text;
}

TEST(RegFile, AUnicodeFileHandsOutItsTextAsUtf8) {
  // A 5.00 header in 8-bit text also gives a Unicode file.
  const RegFile f = RegFile::Parse(UnicodeKeyStart +
                                       "\"quoted\"=\"-12 dB \xC3\xA9\"\r\n"
                                       "\"latin1\"=\"\xE9!\"\r\n"
                                       "\"sz\"=hex(1):2d,00,31,00,32,00,00,00\r\n"
                                       "\"exp\"=hex(2):25,00,e9,00,25,00,00,00\r\n"
                                       "\"multi\"=hex(7):61,00,00,00,3c,d8,9a,df,00,00,00,00\r\n"
                                       "\"lone\"=hex(1):00,d8,41,00\r\n"
                                       "\"odd\"=hex(1):41,00,42\r\n"
                                       "\"bin\"=hex:e9,00\r\n"
                                       "\"q\"=hex(b):e9,00,00,00,00,00,00,00\r\n"
                                       "\"n\"=dword:000000e9\r\n",
                                   KeyName);
  ASSERT_TRUE(f.Unicode());
  const struct {
    const char* name;
    RegValue want;
  } cases[] = {
      {"quoted", {RegistryType::String, Bytes(std::string_view("-12 dB \xC3\xA9\0", 10))}},
      {"latin1", {RegistryType::String, Bytes(std::string_view("\xEF\xBF\xBD!\0", 5))}},
      {"sz", {RegistryType::String, Bytes(std::string_view("-12\0", 4))}},
      {"exp", {RegistryType::ExpandString, Bytes(std::string_view("%\xC3\xA9%\0", 5))}},
      {"multi", {RegistryType::MultiString, Bytes(std::string_view("a\0\xF0\x9F\x8E\x9A\0\0", 8))}},
      {"lone", {RegistryType::String, Bytes("\xEF\xBF\xBD" "A")}},
      {"odd", {RegistryType::String, Bytes("A")}},
      {"bin", {RegistryType::Binary, {0xe9, 0}}},
      {"q", {RegistryType(0xb), {0xe9, 0, 0, 0, 0, 0, 0, 0}}},
      {"n", {RegistryType::Dword, {0xe9, 0, 0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Query(c.name), c.want) << c.name;

  // A surrogate without its partner in a UTF-16 file reads as U+FFFD and is
  // written back as it stood.
  const std::string lone =
      Utf16Bom + Utf16(UnicodeKeyStart + "\"lone\"=\"") + std::string("\x00\xD8", 2) + Utf16("\"\r\n");
  const RegFile g = RegFile::Parse(lone, KeyName);
  EXPECT_EQ(g.Query("lone"), (RegValue{RegistryType::String, Bytes(std::string_view("\xEF\xBF\xBD\0", 4))}));
  // Text() gives back the original bytes, the surrogate included.
  EXPECT_EQ(g.Text(), lone);
}

TEST(RegFile, EveryValueWrittenReadsBackTheSame) {
  std::vector<uint8_t> long_blob(300);
  for (size_t i = 0; i < long_blob.size(); ++i) long_blob[i] = uint8_t(i * 7);
  const struct {
    const char* name;
    RegValue value;
    const char* line;  // the line written in a REGEDIT4 file, when it matters
    const char* unicodeLine;  // and in a version 5.00 file
  } cases[] = {
      {"cal", {RegistryType::String, Bytes(std::string_view(" -10.5 \0", 8))}, "\"cal\"=\" -10.5 \"",
       "\"cal\"=\" -10.5 \""},
      {"\xC3\xA9", {RegistryType::String, Bytes(std::string_view("-12 dB \xC3\xA9\0", 10))},
       "\"\xC3\xA9\"=\"-12 dB \xC3\xA9\"",
       "\"\xC3\xA9\"=\"-12 dB \xC3\xA9\""},
      {"path", {RegistryType::String, Bytes(std::string_view("C:\\\"x\"\\\0", 8))}, "\"path\"=\"C:\\\\\\\"x\\\"\\\\\"",
       "\"path\"=\"C:\\\\\\\"x\\\"\\\\\""},
      {"lines", {RegistryType::String, Bytes(std::string_view("a\nb\r\0", 5))}, "\"lines\"=hex(1):61,0a,62,0d,00",
       "\"lines\"=hex(1):61,00,0a,00,62,00,0d,00,00,00"},
      {"no nul", {RegistryType::String, Bytes("ab")}, "\"no nul\"=hex(1):61,62", "\"no nul\"=hex(1):61,00,62,00"},
      {"inner nul", {RegistryType::String, Bytes(std::string_view("a\0b\0", 4))}, nullptr, nullptr},
      {"zero length", {RegistryType::String, {}}, "\"zero length\"=hex(1):", "\"zero length\"=hex(1):"},
      {"multi", {RegistryType::MultiString, Bytes(std::string_view("a\0\xF0\x9F\x8E\x9A\0\0", 8))},
       "\"multi\"=hex(7):61,00,f0,9f,8e,9a,00,00", "\"multi\"=hex(7):61,00,00,00,3c,d8,9a,df,00,00,00,00"},
      {"left", {RegistryType::Dword, {0xd4, 0xfe, 0xff, 0xff}}, "\"left\"=dword:fffffed4", "\"left\"=dword:fffffed4"},
      {"short", {RegistryType::Dword, {1, 2}}, "\"short\"=hex(4):01,02", "\"short\"=hex(4):01,02"},
      {"", {RegistryType::ExpandString, Bytes(std::string_view("%HOME%\0", 7))}, nullptr, nullptr},
      {"none", {RegistryType::NoType, {}}, "\"none\"=hex(0):", "\"none\"=hex(0):"},
      {"big type", {RegistryType(0xffffffff), {9}}, "\"big type\"=hex(ffffffff):09", "\"big type\"=hex(ffffffff):09"},
      {"blob", {RegistryType::Binary, long_blob}, nullptr, nullptr},
      {"\"\\", {RegistryType::Binary, {1}}, "\"\\\"\\\\\"=hex:01", "\"\\\"\\\\\"=hex:01"},
  };
  // A 5.00 header in LF text, parsed, gives an empty Unicode file to set into.
  const std::string emptyUnicode = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n";
  for (const auto& c : cases) {
    for (bool unicode : {false, true}) {
      RegFile f = unicode ? RegFile::Parse(emptyUnicode, KeyName) : RegFile::Empty(KeyName);
      ASSERT_TRUE(f.Set(c.name, c.value));
      const std::string text = f.Text();
      EXPECT_EQ(RegFile::Parse(text, KeyName).Query(c.name), c.value) << text;
      if (const char* line = unicode ? c.unicodeLine : c.line) {
        // The expected line must stand as a whole line in the text.
        EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << text;
      }
      std::istringstream lines(text);
      // No line is longer than 80 characters, so the 300-byte blob must be split over continuation
      // lines.
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

// A Unicode file refuses a name or text that is not UTF-8 (a Latin-1 byte, an encoded surrogate,
// 0xFF) and leaves its text as it was. A REGEDIT4 file takes the same bytes.
TEST(RegFile, AUnicodeFileRefusesNamesAndTextThatAreNotUtf8) {
  const struct {
    const char* name;
    RegValue value;
  } cases[] = {
      {"\xE9t\xE9", {RegistryType::Dword, {1, 0, 0, 0}}},
      {"cal", {RegistryType::String, Bytes(std::string_view("\xE9\0", 2))}},
      {"cal", {RegistryType::ExpandString, Bytes(std::string_view("%\xED\xA0\x80%\0", 6))}},
      {"list", {RegistryType::MultiString, Bytes(std::string_view("\xFF\0\0", 3))}},
  };
  for (const auto& c : cases) {
    RegFile unicode = RegFile::Parse(UnicodeKeyStart + "\"cal\"=\"-12\"\r\n", KeyName);
    const std::string before = unicode.Text();
    EXPECT_FALSE(unicode.Set(c.name, c.value)) << c.name;
    EXPECT_EQ(unicode.Text(), before);
    RegFile regedit4 = RegFile::Empty(KeyName);
    EXPECT_TRUE(regedit4.Set(c.name, c.value)) << c.name;
  }
}

TEST(RegFile, SettingANameKeepsOneValueInItsFirstSpelling) {
  RegFile f = RegFile::Parse(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n"
      "\"OnTop\"=dword:00000001\n\"x\"=\"1\"\n\"ONTOP\"=\"text\"\n",
      KeyName);
  // The first name matching regardless of case keeps its spelling and takes the value. Later
  // duplicates ("ONTOP") are dropped.
  ASSERT_TRUE(f.Set("ontop", {RegistryType::Dword, {0, 0, 0, 0}}));
  EXPECT_EQ(f.Text(),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n"
            "\"OnTop\"=dword:00000000\n\"x\"=\"1\"\n");
  EXPECT_EQ(f.ValueNames(), (std::vector<std::string>{"OnTop", "x"}));

  const std::string before = f.Text();
  // A name holding a newline is refused and nothing changes.
  EXPECT_FALSE(f.Set("two\nlines", {RegistryType::Dword, {0, 0, 0, 0}}));
  EXPECT_EQ(f.Text(), before);
}

TEST(RegFile, DroppingALineJoinsNoOtherLines) {
  const std::string start = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n\"a\"=dword:00000001\n";
  // Dropping the duplicate "A", which sits between the continued "cut" line and "02", must not
  // join them into a readable "cut".
  RegFile f = RegFile::Parse(start + "\"cut\"=hex:01,\\\n\"A\"=dword:00000002\n02\n", KeyName);
  ASSERT_TRUE(f.Set("a", {RegistryType::Dword, {3, 0, 0, 0}}));
  EXPECT_EQ(RegFile::Parse(f.Text(), KeyName).Query("cut"), std::nullopt) << f.Text();
}

TEST(RegFile, AKeyLineIsAddedWhenTheFileHasNone) {
  // When the key section is missing and the last line has no newline, one is added. Then come a
  // blank line, the key line, the value and a final blank line.
  RegFile f = RegFile::Parse("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"", KeyName);
  ASSERT_TRUE(f.Set("top", {RegistryType::Dword, {1, 0, 0, 0}}));
  EXPECT_EQ(f.Text(),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"\n\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n\"top\"=dword:00000001\n\n");
}

}  // namespace
