// A fresh configuration folder per test on the real file system, and a way
// for a test running as root to meet file permissions as a user does.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

// Sets XDG_CONFIG_HOME to a new empty folder for the test's lifetime.
class ScratchConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    config_ = root_ / "config";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ec))
      if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  const fs::path& Root() const { return root_; }
  fs::path Folder() const { return config_ / "Orvane"; }
  fs::path File() const { return Folder() / "Quorvel.reg"; }

  void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static unsigned Mode(const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

 private:
  fs::path root_;
  fs::path config_;
};

// While alive, a process running as root loses its power to read and write
// past file permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a
// read-only folder or an unreadable file stops it as it stops a user.
class AsPlainUser {
 public:
  AsPlainUser() { Change(false); }
  ~AsPlainUser() { Change(true); }
  AsPlainUser(const AsPlainUser&) = delete;
  AsPlainUser& operator=(const AsPlainUser&) = delete;

 private:
  static void Change(bool restore) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    const unsigned bits = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
    if (restore) {
      data[0].effective |= bits & data[0].permitted;
    } else {
      data[0].effective &= ~bits;
    }
    syscall(SYS_capset, &header, data);
  }
};
