#include "platform/linux/settings_file/key_file.h"

#include <dirent.h>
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
// As many links as the system itself follows in one path.
constexpr int MostLinks = 40;

// A write's temporary file is named <file>.tmp-XXXXXX, the X's filled in by
// mkostemp from these; the name tells a leftover of ours from a user's own
// <file>.backup or <file>.old.
constexpr std::string_view TemporaryInfix = ".tmp-";
constexpr std::string_view TemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t TemporaryLetterCount = 6;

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

// The file that writing `file` changes: `file` itself, or the end of the
// chain of links it starts (a relative link is taken from the link's own
// folder). The end need not exist: a dangling link names the file that the
// write creates.
RegistryStatus FollowLinks(const std::filesystem::path& file, std::filesystem::path& end) {
  end = file;
  for (int followed = 0;; ++followed) {
    struct stat st;
    if (lstat(end.c_str(), &st) != 0) return errno == ENOENT ? RegistryStatus{} : LastErrno();
    if (!S_ISLNK(st.st_mode)) return {};
    if (followed == MostLinks) return Errno(ELOOP);
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(end, error);
    if (error) return Errno(error.value());
    end = target.is_absolute() ? target : FolderOf(end) / target;
  }
}

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + TemporaryLetterCount) return false;
  name.remove_prefix(prefix.size());
  return name.find_first_not_of(TemporaryLetters) == std::string_view::npos;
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
    content.oversized = st.st_size > off_t(LargestKeyFile);
    // Never more than the bound and a byte is read, should the file grow
    // while it is read.
    char buffer[8192];
    while (!content.oversized) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        content.status = LastErrno();
        break;
      }
      if (n == 0) break;
      content.bytes.append(buffer, size_t(n));
      content.oversized = content.bytes.size() > LargestKeyFile;
    }
    if (content.oversized) content.bytes.clear();
  }
  close(fd);
  return content;
}

// Readers take no lock (see ReadKeyFile). The lock is taken where the file
// system allows it: a folder that cannot be opened or locked (NFS refuses to
// lock folders) leaves the write to go on unlocked, and a real obstacle to
// writing is reported by the write itself. It is the lock of the folder that
// holds the file really written, so that writers through a link and writers
// of the file it leads to share it.
KeyFileUpdate::KeyFileUpdate(const std::filesystem::path& file) {
  status_ = MakeFolders(FolderOf(file));
  if (!status_.ok()) return;
  status_ = FollowLinks(file, written_);
  if (!status_.ok()) {
    written_.clear();
    return;
  }
  folder_ = FolderOf(written_);
  folderFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ >= 0) {
    const auto giveUp = std::chrono::steady_clock::now() + LockWait;
    while (!locked_) {
      locked_ = flock(folderFd_, LOCK_EX | LOCK_NB) == 0;
      if (locked_ || errno == EINTR) continue;
      if (errno != EWOULDBLOCK) break;
      if (std::chrono::steady_clock::now() >= giveUp) {
        status_ = {EWOULDBLOCK, "another program keeps the settings folder locked"};
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  current_ = ReadKeyFile(written_);
  status_ = current_.status;
}

KeyFileUpdate::~KeyFileUpdate() {
  if (folderFd_ >= 0) close(folderFd_);  // also releases the lock
}

RegistryStatus KeyFileUpdate::Replace(std::string_view text, bool setAside) {
  if (!status_.ok()) return status_;
  if (current_.exists) {
    // The owner's word counts for root too; for others the system's answer,
    // which also knows access lists and read-only mounts.
    if ((current_.mode & 0222) == 0) return {EACCES, "the file is read-only"};
    if (faccessat(AT_FDCWD, written_.c_str(), W_OK, AT_EACCESS) != 0) return LastErrno();
  }
  if (locked_) RemoveLeftovers();

  const mode_t mode = current_.exists ? mode_t(current_.mode) : NewFileMode;
  std::string temp = written_.string() + std::string(TemporaryInfix) + std::string(TemporaryLetterCount, 'X');
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return LastErrno();
  // Held until the file is in place: a store that cleans up leftovers sees
  // that this one is live. Where files cannot be locked it is never taken
  // for a leftover either.
  flock(fd, LOCK_EX | LOCK_NB);
  RegistryStatus s = WriteAll(fd, text);
  if (s.ok() && fchmod(fd, mode) != 0) s = LastErrno();
  if (s.ok() && fsync(fd) != 0) s = LastErrno();
  const std::filesystem::path aside = written_.string() + ".bad";
  if (s.ok() && setAside && rename(written_.c_str(), aside.c_str()) != 0) s = LastErrno();
  if (s.ok() && rename(temp.c_str(), written_.c_str()) != 0) {
    s = LastErrno();
    if (setAside) rename(aside.c_str(), written_.c_str());  // the old file goes back
  }
  if (!s.ok()) unlink(temp.c_str());
  if (close(fd) != 0 && s.ok()) s = LastErrno();
  if (!s.ok()) return s;
  if (folderFd_ >= 0) fsync(folderFd_);  // makes the renames durable
  current_ = KeyFileContent{{}, true, false, std::string(text), unsigned(mode)};
  return {};
}

// Called under the folder's lock, which every writer holds while its
// temporary file exists, unless its file system refused the lock: a
// temporary file found then was left by a writer that was killed, or is
// such an unlocked writer's, which keeps it locked. Only a regular file of
// this user with the name a write gives it, that nobody keeps locked, goes.
void KeyFileUpdate::RemoveLeftovers() const {
  DIR* dir = opendir(folder_.c_str());
  if (!dir) return;
  const std::string prefix = written_.filename().string() + std::string(TemporaryInfix);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, prefix)) continue;
    const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      unlinkat(dirfd(dir), entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

}  // namespace registry
