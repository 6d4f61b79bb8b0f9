#include "platform/linux/settings_file/key_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

namespace registry {
namespace {

RegistryStatus Errno(int error) { return {error, std::generic_category().message(error)}; }
RegistryStatus LastErrno() { return Errno(errno); }

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// The user's configuration folder, following the XDG base directory rules.
std::optional<std::filesystem::path> ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
  std::vector<char> buf(16384);
  passwd pw;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir) / ".config";
  return std::nullopt;
}

bool PlainComponent(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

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
    if (mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) return LastErrno();
  }
  return {};
}

struct FileRead {
  RegistryStatus status;
  bool exists = false;
  std::string bytes;
  mode_t mode = kFileMode;
};

FileRead ReadKeyFile(const std::filesystem::path& file) {
  FileRead r;
  // O_NONBLOCK: a FIFO put in the file's place must not hang the meter.
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) r.status = LastErrno();
    return r;
  }
  r.exists = true;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    r.status = LastErrno();
  } else if (S_ISDIR(st.st_mode)) {
    r.status = Errno(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    r.status = {EINVAL, "it is not a regular file"};
  } else {
    r.mode = st.st_mode & 0777;
    char buf[8192];
    while (true) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.status = LastErrno();
        break;
      }
      if (n == 0) break;
      r.bytes.append(buf, size_t(n));
    }
  }
  close(fd);
  return r;
}

// Holds the exclusive lock of the folder that contains the key file, for one
// read-change-write. Readers take no lock: the file is only ever replaced
// whole, so a reader sees the old or the new file, never a mixture.
// The lock is taken where the file system allows it: a folder that cannot be
// opened or locked (NFS refuses to lock folders) leaves the write to go on
// unlocked, and a real obstacle to writing is reported by the write itself.
// A lock that another program keeps longer than kLockWait (it is stopped
// in the middle of a write) fails the write rather than hang the caller,
// which may be a window waiting to close.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir) {
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    const auto give_up = std::chrono::steady_clock::now() + kLockWait;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return;
      if (std::chrono::steady_clock::now() >= give_up) {
        status_ = {EWOULDBLOCK, "another program keeps the settings folder locked"};
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // also releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  const RegistryStatus& status() const { return status_; }

  // Makes the renames in the folder durable.
  void SyncFolder() const {
    if (fd_ >= 0) fsync(fd_);
  }

 private:
  static constexpr auto kLockWait = std::chrono::seconds(2);
  int fd_ = -1;
  RegistryStatus status_;
};

RegistryStatus WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastErrno();
    text.remove_prefix(size_t(n));
  }
  return {};
}

// Replaces `file` by a file holding `text`: a temporary file in the same
// folder, flushed to disk, renamed over it. With `aside`, the old file is
// first renamed to that name (replacing whatever had it). On failure the old
// file stays as it was.
RegistryStatus ReplaceFile(const FolderLock& lock, const std::filesystem::path& file, std::string_view text,
                           mode_t mode, const std::filesystem::path* aside) {
  std::string temp = file.string() + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return LastErrno();
  RegistryStatus s = WriteAll(fd, text);
  if (s.ok() && fchmod(fd, mode) != 0) s = LastErrno();
  if (s.ok() && fsync(fd) != 0) s = LastErrno();
  if (close(fd) != 0 && s.ok()) s = LastErrno();
  if (s.ok() && aside && rename(file.c_str(), aside->c_str()) != 0) s = LastErrno();
  if (s.ok() && rename(temp.c_str(), file.c_str()) != 0) {
    s = LastErrno();
    if (aside) rename(aside->c_str(), file.c_str());  // put the old file back
  }
  if (!s.ok()) {
    unlink(temp.c_str());
    return s;
  }
  lock.SyncFolder();
  return {};
}

// The batch's one write: under the folder's lock, the file as it is now with
// the key's sets applied replaces it. A file that is not a registry export is
// renamed to <file>.bad first.
RegistryStatus WriteSets(const Key& key) {
  const auto folder = FolderOf(key.file);
  if (RegistryStatus s = MakeFolders(folder); !s.ok()) return s;
  FolderLock lock(folder);
  if (!lock.status().ok()) return lock.status();

  FileRead r = ReadKeyFile(key.file);
  if (!r.status.ok()) return r.status;
  RegFile content = RegFile::Empty(key.keyName);
  bool setAside = false;
  if (!r.bytes.empty()) {
    content = RegFile::Parse(r.bytes, key.keyName);
    if (!content.InFormat()) {
      setAside = true;
      content = RegFile::Empty(key.keyName);
    }
  }
  for (const auto& [name, value] : key.sets) {
    // The file changed its kind since the key was opened, and can no longer
    // hold this value: the batch is not written at all.
    if (!content.Set(name, value))
      return {EINVAL, "\"" + name + "\" cannot be written in the registry export it has become"};
  }
  const std::filesystem::path aside = key.file.string() + ".bad";
  return ReplaceFile(lock, key.file, content.Text(), r.mode, setAside ? &aside : nullptr);
}

}  // namespace

std::optional<std::filesystem::path> CurrentUserKeyFile(std::string_view subKey) {
  if (subKey.ends_with('\\')) subKey.remove_suffix(1);
  std::vector<std::string_view> parts;
  while (true) {
    size_t sep = subKey.find('\\');
    parts.push_back(subKey.substr(0, sep));
    if (sep == std::string_view::npos) break;
    subKey.remove_prefix(sep + 1);
  }
  if (parts.size() != 3 || !SameValueName(parts[0], "Software") || !PlainComponent(parts[1]) ||
      !PlainComponent(parts[2]))
    return std::nullopt;
  auto folder = ConfigFolder();
  if (!folder) return std::nullopt;
  return *folder / parts[1] / (std::string(parts[2]) + ".reg");
}

RegistryStatus CreateKey(std::string_view subKey, Key& key) {
  key = Key{};
  auto file = CurrentUserKeyFile(subKey);
  if (!file) return {ENOENT, "no configuration folder is known (HOME is not set)"};
  if (subKey.ends_with('\\')) subKey.remove_suffix(1);
  return OpenKeyFile(*file, "HKEY_CURRENT_USER\\" + std::string(subKey), key);
}

RegistryStatus OpenKeyFile(const std::filesystem::path& file, std::string_view keyName, Key& key) {
  key = Key{file, std::string(keyName), RegFile{}, {}, false};
  FileRead r = ReadKeyFile(file);
  if (r.status.ok() && !r.exists) {
    const auto folder = FolderOf(file);
    if (RegistryStatus s = MakeFolders(folder); !s.ok()) return s;
    FolderLock lock(folder);
    if (!lock.status().ok()) return lock.status();
    r = ReadKeyFile(file);  // another program may have created it meanwhile
    if (r.status.ok() && !r.exists) {
      RegFile empty = RegFile::Empty(keyName);
      if (RegistryStatus s = ReplaceFile(lock, file, empty.Text(), kFileMode, nullptr); !s.ok()) return s;
      r.exists = true;
    }
  }
  if (!r.status.ok()) return r.status;
  key.content = r.bytes.empty() ? RegFile::Empty(keyName) : RegFile::Parse(r.bytes, keyName);
  key.open = true;
  return {};
}

RegistryStatus QueryValue(const Key& key, std::string_view name, RegistryType& type, std::vector<uint8_t>& data) {
  if (!key.open) return Errno(EBADF);
  auto value = key.content.Query(name);
  if (!value) return Errno(ENOENT);
  type = value->type;
  data = std::move(value->data);
  return {};
}

RegistryStatus SetValue(Key& key, std::string_view name, RegistryType type, std::span<const uint8_t> data) {
  if (!key.open) return Errno(EBADF);
  // A file that is not a registry export is set aside at the write: the
  // batch goes into a new file.
  if (!key.content.InFormat()) key.content = RegFile::Empty(key.keyName);
  RegValue value{type, std::vector<uint8_t>(data.begin(), data.end())};
  if (!key.content.Set(name, value))
    return {EINVAL, "its name or text cannot be written in this registry export", /*valueRefused=*/true};
  key.sets.emplace_back(std::string(name), std::move(value));
  return {};
}

RegistryStatus CloseKey(Key& key) {
  const bool write = key.open && !key.sets.empty();
  RegistryStatus s = write ? WriteSets(key) : RegistryStatus{};
  key.open = false;
  key.content = RegFile{};
  key.sets.clear();
  return s;
}

}  // namespace registry
