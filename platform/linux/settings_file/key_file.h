// The settings file on disk: reading it, and one read-change-write of it
// under its folder's lock, replacing it atomically. What the text means is
// reg_file.h's; which values a batch sets is settings_file.h's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "meter/registry_types.h"

namespace registry {

// The file as read. `status` is a failure to read it (no permission, a
// folder or other non-file in its place); a missing file is no failure.
struct KeyFileContent {
  RegistryStatus status;
  bool exists = false;
  std::string bytes;
  unsigned mode = 0600;  // its permission bits, for the file that replaces it
};

// Reads the file without the lock: it is only ever replaced whole, so a
// reader sees the old file or the new one, never a mixture.
KeyFileContent ReadKeyFile(const std::filesystem::path& file);

// Holds the folder's lock for one read-change-write of `file`, from its
// construction to its end: the missing folders are made (mode 0700), the
// lock is taken and the file is read as it is now. Two programs writing the
// file at once are served one after the other.
class KeyFileUpdate {
 public:
  explicit KeyFileUpdate(const std::filesystem::path& file);
  ~KeyFileUpdate();
  KeyFileUpdate(const KeyFileUpdate&) = delete;
  KeyFileUpdate& operator=(const KeyFileUpdate&) = delete;

  // Why the folder could not be made or locked, or the file could not be
  // read; nothing can be written then.
  const RegistryStatus& Status() const { return status_; }
  const KeyFileContent& Current() const { return current_; }

  // Replaces the file by one holding `text`, with the mode of the file it
  // replaces (0600 for a new one): a temporary file in the same folder,
  // flushed to disk, renamed over it. With `setAside` the old file is first
  // renamed to <file>.bad (replacing whatever had that name). On a failure
  // the old file stays as it was.
  RegistryStatus Replace(std::string_view text, bool setAside);

 private:
  std::filesystem::path file_;
  std::filesystem::path folder_;
  int folderFd_ = -1;  // holds the lock while open
  RegistryStatus status_;
  KeyFileContent current_;
};

}  // namespace registry
