// The registry export text: what is read from it and what is written.
#include "platform/linux/settings_file/reg_file.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace registry;

constexpr std::string_view kKey = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(RegFile, ReadsTheValuesOfAnExport) {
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
      kKey);
  ASSERT_TRUE(f.InFormat());
  const struct {
    const char* name;
    std::optional<RegValue> want;
  } cases[] = {
      {"", RegValue{REG_SZ, Bytes(std::string_view("C:\\Program Files\\\0", 18))}},
      {"SAY \"HI\"", RegValue{REG_SZ, {0}}},
      {"n", RegValue{REG_DWORD, {0x2a, 0, 0, 0}}},
      {"list", RegValue{REG_MULTI_SZ, {'a', 0, 'b', 0, 0}}},
      {"exp", RegValue{REG_EXPAND_SZ, {'%', 0}}},
      {"q", RegValue{0xb, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"empty", RegValue{REG_BINARY, {}}},
      {"odd", RegValue{REG_BINARY, {1, 2, 3}}},
      {"next", RegValue{REG_DWORD, {1, 0, 0, 0}}},
      {"gone", std::nullopt},
      {"bad escape", std::nullopt},
      {"cut", std::nullopt},
      {"absent", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Query(c.name), c.want) << '"' << c.name << '"';
}

TEST(RegFile, OnlyARegedit4TextIsInFormat) {
  for (std::string_view text : {"REGEDIT4", "REGEDIT4 \r\n", "\xEF\xBB\xBFREGEDIT4\n"})
    EXPECT_TRUE(RegFile::Parse(text, kKey).InFormat()) << text;
  for (std::string_view text : {std::string_view(""), std::string_view("Windows Registry Editor Version 5.00\r\n"),
                                std::string_view("\nREGEDIT4\n"), std::string_view("REGEDIT4\n\0\n", 11)})
    EXPECT_FALSE(RegFile::Parse(text, kKey).InFormat()) << text;
}

TEST(RegFile, EveryValueWrittenReadsBackTheSame) {
  std::vector<uint8_t> long_blob(300);
  for (size_t i = 0; i < long_blob.size(); ++i) long_blob[i] = uint8_t(i * 7);
  const struct {
    const char* name;
    RegValue value;
    const char* line;  // the line written, when it matters
  } cases[] = {
      {"cal", {REG_SZ, Bytes(std::string_view(" -10.5 \0", 8))}, "\"cal\"=\" -10.5 \""},
      {"path", {REG_SZ, Bytes(std::string_view("C:\\\"x\"\\\0", 8))}, "\"path\"=\"C:\\\\\\\"x\\\"\\\\\""},
      {"lines", {REG_SZ, Bytes(std::string_view("a\nb\r\0", 5))}, "\"lines\"=hex(1):61,0a,62,0d,00"},
      {"no nul", {REG_SZ, Bytes("ab")}, "\"no nul\"=hex(1):61,62"},
      {"inner nul", {REG_SZ, Bytes(std::string_view("a\0b\0", 4))}, nullptr},
      {"zero length", {REG_SZ, {}}, "\"zero length\"=hex(1):"},
      {"left", {REG_DWORD, {0xd4, 0xfe, 0xff, 0xff}}, "\"left\"=dword:fffffed4"},
      {"short", {REG_DWORD, {1, 2}}, "\"short\"=hex(4):01,02"},
      {"", {REG_EXPAND_SZ, Bytes(std::string_view("%HOME%\0", 7))}, nullptr},
      {"none", {REG_NONE, {}}, "\"none\"=hex(0):"},
      {"big type", {0xffffffff, {9}}, "\"big type\"=hex(ffffffff):09"},
      {"blob", {REG_BINARY, long_blob}, nullptr},
      {"\"\\", {REG_BINARY, {1}}, "\"\\\"\\\\\"=hex:01"},
  };
  for (const auto& c : cases) {
    RegFile f = RegFile::Empty(kKey);
    ASSERT_TRUE(f.Set(c.name, c.value));
    const std::string text = f.Text();
    EXPECT_EQ(RegFile::Parse(text, kKey).Query(c.name), c.value) << text;
    if (c.line) {
      EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos) << text;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST(RegFile, SettingANameKeepsOneValueInItsFirstSpelling) {
  RegFile f = RegFile::Parse(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n"
      "\"OnTop\"=dword:00000001\n\"x\"=\"1\"\n\"ONTOP\"=\"text\"\n",
      kKey);
  ASSERT_TRUE(f.Set("ontop", {REG_DWORD, {0, 0, 0, 0}}));
  EXPECT_EQ(f.Text(),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n"
            "\"OnTop\"=dword:00000000\n\"x\"=\"1\"\n");
  EXPECT_EQ(f.ValueNames(), (std::vector<std::string>{"OnTop", "x"}));

  const std::string before = f.Text();
  EXPECT_FALSE(f.Set("two\nlines", {REG_DWORD, {0, 0, 0, 0}}));
  EXPECT_EQ(f.Text(), before);
}

TEST(RegFile, DroppingALineJoinsNoOtherLines) {
  const std::string start = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n\"a\"=dword:00000001\n";
  RegFile f = RegFile::Parse(start + "\"cut\"=hex:01,\\\n\"A\"=dword:00000002\n02\n", kKey);
  ASSERT_TRUE(f.Set("a", {REG_DWORD, {3, 0, 0, 0}}));
  EXPECT_EQ(RegFile::Parse(f.Text(), kKey).Query("cut"), std::nullopt) << f.Text();
}

TEST(RegFile, AKeyLineIsAddedWhenTheFileHasNone) {
  RegFile f = RegFile::Parse("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"", kKey);
  ASSERT_TRUE(f.Set("top", {REG_DWORD, {1, 0, 0, 0}}));
  EXPECT_EQ(f.Text(),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"b\"\n\n"
            "[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n\"top\"=dword:00000001\n\n");
}

}  // namespace
