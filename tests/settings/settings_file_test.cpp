// The settings key in its file, shared by several running meters.
#include "platform/linux/settings_file/settings_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "scratch_folder.h"

namespace {

const std::string KeyName = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";
const std::string KeyStart = "REGEDIT4\n\n[" + KeyName + "]\n";

// Packs n little-endian into the four bytes a dword value holds, low byte first: Dword(300) gives
// {0x2c, 0x01, 0, 0}.
std::vector<uint8_t> Dword(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }

// Text values are compared with their closing NUL, so Text("-20") is the four bytes '-', '2', '0',
// 0.
std::vector<uint8_t> Text(std::string_view s) {
  std::vector<uint8_t> bytes(s.begin(), s.end());
  bytes.push_back(0);
  return bytes;
}

// ScratchConfig gives each test a fresh XDG_CONFIG_HOME, so File() names a file no other test
// touches.
class SettingsFileTest : public ScratchConfig {};

TEST_F(SettingsFileTest, TwoProgramsWritingAtOnceLoseNothing) {
  // Each batch reads the file at its open and writes at its close, while the
  // other program writes in between: the close must apply its own sets to
  // the file as it is then.
  constexpr int BatchesEach = 100;
  std::vector<pid_t> children;
  // Each writer names its values with its own letter and the batch number (a0 to a99, b0 to b99),
  // so no name is shared and all 200 must survive.
  for (char writer : {'a', 'b'}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child a failed ASSERT would not reach the parent, so the result travels as the exit
    // status; _exit skips the exit handlers and buffered output the child inherited from the
    // parent.
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; ok && i < BatchesEach; ++i) {
        // A new key per batch, so each batch does its own open, one set and one close.
        SettingsFile key;
        ok = key.OpenKeyFile(File(), KeyName).ok() &&
             key.SetValue(writer + std::to_string(i), RegistryType::Dword, Dword(uint32_t(i))).ok() &&
             key.CloseKey().ok();
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that crashed or failed any open, set or close fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  SettingsFile key;
  ASSERT_TRUE(key.OpenKeyFile(File(), KeyName).ok());
  EXPECT_EQ(key.ValueNames().size(), 2u * BatchesEach);
  RegistryType type{};
  std::vector<uint8_t> data;
  // The value was stored as "b99"; the query spells it "B99", so the test expects value names to
  // match without regard to case.
  ASSERT_TRUE(key.QueryValue("B99", type, data).ok());
  EXPECT_EQ(data, Dword(99));
}

TEST_F(SettingsFileTest, SetsAreReadBackAtOnceAndWrittenAtTheClose) {
  WriteFile(File(), KeyStart + "\"cal\"=\"-9\"\n\n");
  const std::string before = ReadFile(File());
  SettingsFile key;
  ASSERT_TRUE(key.OpenKeyFile(File(), KeyName).ok());
  // "CAL" replaces "cal" rather than adding a value, and the close keeps the spelling already in
  // the file (see below).
  ASSERT_TRUE(key.SetValue("CAL", RegistryType::String, Text("-20")).ok());
  // "top" is new, so the close appends it after the values already there.
  ASSERT_TRUE(key.SetValue("top", RegistryType::Dword, Dword(7)).ok());
  RegistryType type{};
  std::vector<uint8_t> data;
  ASSERT_TRUE(key.QueryValue("cal", type, data).ok());
  EXPECT_EQ(data, Text("-20"));
  EXPECT_EQ(ReadFile(File()), before) << "nothing is written before the close";

  ASSERT_TRUE(key.CloseKey().ok());
  // Strings are written quoted, dwords as eight lowercase hex digits, and a blank line ends the
  // key.
  EXPECT_EQ(ReadFile(File()), KeyStart + "\"cal\"=\"-20\"\n\"top\"=dword:00000007\n\n");
  EXPECT_FALSE(key.QueryValue("cal", type, data).ok()) << "the key is closed";
  // With nothing pending after the first close, a second close succeeds and leaves the file as it
  // is.
  EXPECT_TRUE(key.CloseKey().ok()) << "closing again writes nothing";
}

// Another meter stores its own batch between this batch's open and close.
TEST_F(SettingsFileTest, ValuesAnotherProgramWroteWhileTheKeyWasOpenAreKept) {
  WriteFile(File(), KeyStart +
                        "\"cal\"=\"-9\"\n\"left\"=dword:00000001\n\"top\"=dword:00000002\n"
                        "\"decay\"=\"slow\"\n\n");
  SettingsFile ours;
  // Opened first and closed last, so its close lands on the file as theirs left it.
  ASSERT_TRUE(ours.OpenKeyFile(File(), KeyName).ok());
  ASSERT_TRUE(ours.SetValue("cal", RegistryType::String, Text("-20")).ok());
  ASSERT_TRUE(ours.SetValue("ontop", RegistryType::Dword, Dword(1)).ok());

  SettingsFile theirs;
  ASSERT_TRUE(theirs.OpenKeyFile(File(), KeyName).ok());
  ASSERT_TRUE(theirs.SetValue("left", RegistryType::Dword, Dword(300)).ok());
  ASSERT_TRUE(theirs.SetValue("top", RegistryType::Dword, Dword(400)).ok());
  ASSERT_TRUE(theirs.SetValue("ontop", RegistryType::Dword, Dword(0)).ok());
  // "Decay" matches the stored "decay"; the file keeps the old spelling with the new text.
  ASSERT_TRUE(theirs.SetValue("Decay", RegistryType::String, Text("fast")).ok());
  ASSERT_TRUE(theirs.CloseKey().ok());

  // Ours applies only its own two sets: cal and ontop take our values, while left, top and decay
  // keep what theirs wrote. The ontop of the later close wins. 0x12c is 300 and 0x190 is 400.
  ASSERT_TRUE(ours.CloseKey().ok());
  EXPECT_EQ(ReadFile(File()), KeyStart +
                                  "\"cal\"=\"-20\"\n"
                                  "\"left\"=dword:0000012c\n"
                                  "\"top\"=dword:00000190\n"
                                  "\"decay\"=\"fast\"\n"
                                  "\"ontop\"=dword:00000001\n\n");
}

// What the close meets when another program put a file of another kind in
// the key file's place after the key was opened.
TEST_F(SettingsFileTest, TheCloseWritesIntoTheFileAsItIsThen) {
  // A version 5.00 export with CR LF line ends, holding one value.
  const std::string version5 =
      "Windows Registry Editor Version 5.00\r\n\r\n[" + KeyName + "]\r\n\"decay\"=\"slow\"\r\n\r\n";
  const struct {
    const char* what;
    std::string putMeanwhile;
    std::vector<uint8_t> cal;
    std::string want;  // the file after the close
    const char* failure;  // nullptr when the close succeeds
  } cases[] = {
      {"not a registry export: set aside", "[settings]\n", Text("-20"), KeyStart + "\"cal\"=\"-20\"\n\n", nullptr},
      {"a version 5.00 export: written in its kind", version5, Text("-20"),
       "Windows Registry Editor Version 5.00\r\n\r\n[" + KeyName +
           "]\r\n\"decay\"=\"slow\"\r\n\"cal\"=\"-20\"\r\n\r\n",
       nullptr},
      {"a version 5.00 export that cannot hold the text: nothing written", version5, Text("\xE9"), version5,
       "\"cal\" cannot be written in the registry export it has become"},
  };
  for (const auto& c : cases) {
    // Removes the set-aside file of an earlier case, so the check at the end sees only this
    // case's.
    fs::remove(File().string() + ".bad");
    WriteFile(File(), KeyStart + "\n");
    SettingsFile key;
    ASSERT_TRUE(key.OpenKeyFile(File(), KeyName).ok());
    ASSERT_TRUE(key.SetValue("cal", RegistryType::String, c.cal).ok()) << c.what;
    // Replaces the file between open and close, as another program would.
    WriteFile(File(), c.putMeanwhile);
    const RegistryStatus closed = key.CloseKey();
    EXPECT_EQ(ReadFile(File()), c.want) << c.what;
    if (c.failure) {
      EXPECT_FALSE(closed.ok()) << c.what;
      EXPECT_EQ(closed.reason, c.failure) << c.what;
      // The test expects valueRefused to stay clear for this case, even though the close fails.
      EXPECT_FALSE(closed.valueRefused) << c.what;
    } else {
      EXPECT_TRUE(closed.ok()) << c.what << ": " << closed.reason;
    }
    // Only the file that is not a registry export is moved aside as File() plus ".bad"; the
    // version 5.00 exports are written into where they stand or left alone.
    EXPECT_EQ(fs::exists(File().string() + ".bad"), c.putMeanwhile == "[settings]\n") << c.what;
  }
}

TEST_F(SettingsFileTest, OnlyASoftwareVendorProgramKeyHasAFile) {
  // A trailing backslash and the case of "Software" are accepted; both map to the same file.
  EXPECT_EQ(SettingsFile::CurrentUserKeyFile("Software\\Orvane\\Quorvel\\"), File());
  EXPECT_EQ(SettingsFile::CurrentUserKeyFile("SOFTWARE\\Orvane\\Quorvel"), File());
  // Rejected in turn: too few parts, "..", a slash inside a part, an empty part, a root other than
  // Software, and a sub key below the program.
  for (const char* subKey : {"Software\\Orvane", "Software\\..\\Quorvel", "Software\\a/b\\c", "Software\\\\c",
                             "System\\Orvane\\Quorvel", "Software\\Orvane\\Quorvel\\Sub"})
    EXPECT_FALSE(SettingsFile::CurrentUserKeyFile(subKey).has_value()) << subKey;
}

}  // namespace
