#include "platform/linux/settings_file/key_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace registry {
namespace {

RegistryStatus Errno(int error) { return {error, std::generic_category().message(error)}; }
RegistryStatus LastErrno() { return Errno(errno); }

constexpr mode_t FolderMode = 0700;
constexpr mode_t NewFileMode = 0600;
// A lock that another program keeps longer than this (it is stopped in the
// middle of a write) fails the write rather than hang the caller, which may
// be a window waiting to close.
constexpr auto LockWait = std::chrono::seconds(2);

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  return folder.empty() ? "." : folder;
}

// Creates every missing folder of `dir` with mode 0700.
RegistryStatus MakeFolders(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (part == "/" || part.empty()) continue;
    if (mkdir(partial.c_str(), FolderMode) != 0 && errno != EEXIST) return LastErrno();
  }
  return {};
}

RegistryStatus WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastErrno();
    text.remove_prefix(size_t(n));
  }
  return {};
}

}  // namespace

KeyFileContent ReadKeyFile(const std::filesystem::path& file) {
  KeyFileContent content;
  // O_NONBLOCK: a FIFO put in the file's place must not hang the meter.
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) content.status = LastErrno();
    return content;
  }
  content.exists = true;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    content.status = LastErrno();
  } else if (S_ISDIR(st.st_mode)) {
    content.status = Errno(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    content.status = {EINVAL, "it is not a regular file"};
  } else {
    content.mode = st.st_mode & 0777;
    char buffer[8192];
    while (true) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        content.status = LastErrno();
        break;
      }
      if (n == 0) break;
      content.bytes.append(buffer, size_t(n));
    }
  }
  close(fd);
  return content;
}

// Readers take no lock (see ReadKeyFile). The lock is taken where the file
// system allows it: a folder that cannot be opened or locked (NFS refuses to
// lock folders) leaves the write to go on unlocked, and a real obstacle to
// writing is reported by the write itself.
KeyFileUpdate::KeyFileUpdate(const std::filesystem::path& file) : file_(file), folder_(FolderOf(file)) {
  status_ = MakeFolders(folder_);
  if (!status_.ok()) return;
  folderFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ >= 0) {
    const auto giveUp = std::chrono::steady_clock::now() + LockWait;
    while (flock(folderFd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) break;
      if (std::chrono::steady_clock::now() >= giveUp) {
        status_ = {EWOULDBLOCK, "another program keeps the settings folder locked"};
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  current_ = ReadKeyFile(file_);
  status_ = current_.status;
}

KeyFileUpdate::~KeyFileUpdate() {
  if (folderFd_ >= 0) close(folderFd_);  // also releases the lock
}

RegistryStatus KeyFileUpdate::Replace(std::string_view text, bool setAside) {
  if (!status_.ok()) return status_;
  const mode_t mode = current_.exists ? mode_t(current_.mode) : NewFileMode;
  std::string temp = file_.string() + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return LastErrno();
  RegistryStatus s = WriteAll(fd, text);
  if (s.ok() && fchmod(fd, mode) != 0) s = LastErrno();
  if (s.ok() && fsync(fd) != 0) s = LastErrno();
  if (close(fd) != 0 && s.ok()) s = LastErrno();
  const std::filesystem::path aside = file_.string() + ".bad";
  if (s.ok() && setAside && rename(file_.c_str(), aside.c_str()) != 0) s = LastErrno();
  if (s.ok() && rename(temp.c_str(), file_.c_str()) != 0) {
    s = LastErrno();
    if (setAside) rename(aside.c_str(), file_.c_str());  // the old file goes back
  }
  if (!s.ok()) {
    unlink(temp.c_str());
    return s;
  }
  if (folderFd_ >= 0) fsync(folderFd_);  // makes the renames durable
  current_ = KeyFileContent{{}, true, std::string(text), unsigned(mode)};
  return {};
}

}  // namespace registry
