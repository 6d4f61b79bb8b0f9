// The key file shared by several running meters.
#include "platform/linux/settings_file/key_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "scratch_folder.h"

namespace {

using namespace registry;

class KeyFile : public ScratchConfig {};

TEST_F(KeyFile, TwoProgramsWritingAtOnceLoseNothing) {
  constexpr int kValuesEach = 100;
  const std::string keyName = "HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel";
  std::vector<pid_t> children;
  for (char writer : {'a', 'b'}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Key key;
      bool ok = OpenKeyFile(File(), keyName, key).ok();
      for (int i = 0; ok && i < kValuesEach; ++i) {
        const uint8_t data[4] = {uint8_t(i), 0, 0, 0};
        ok = SetValue(key, writer + std::to_string(i), REG_DWORD, data).ok();
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  Key key;
  ASSERT_TRUE(OpenKeyFile(File(), keyName, key).ok());
  EXPECT_EQ(key.content.ValueNames().size(), 2u * kValuesEach);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(QueryValue(key, "B99", type, data).ok());
  EXPECT_EQ(data, (std::vector<uint8_t>{99, 0, 0, 0}));
}

TEST_F(KeyFile, OnlyASoftwareVendorProgramKeyHasAFile) {
  EXPECT_EQ(CurrentUserKeyFile("Software\\Orvane\\Quorvel\\"), File());
  EXPECT_EQ(CurrentUserKeyFile("SOFTWARE\\Orvane\\Quorvel"), File());
  for (const char* subKey : {"Software\\Orvane", "Software\\..\\Quorvel", "Software\\a/b\\c", "Software\\\\c",
                             "System\\Orvane\\Quorvel", "Software\\Orvane\\Quorvel\\Sub"})
    EXPECT_FALSE(CurrentUserKeyFile(subKey).has_value()) << subKey;
}

}  // namespace
