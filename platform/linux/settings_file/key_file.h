// The settings file on disk: reading it, and one read-change-write of it
// under its folder's lock, replacing it atomically. What the text means is
// reg_file.h's; which values a batch sets is settings_file.h's.
//
// The file may be a symbolic link (kept in a dotfiles repository, say): a
// write changes the file at the end of the chain of links, in that file's
// own folder, and the links stay as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "meter/registry_types.h"

namespace registry {

// A settings file holds a few hundred bytes. A file larger than this is not
// one (a whole registry exported, a log written to the wrong name): it is
// not read, and the first write sets it aside like any foreign file.
inline constexpr size_t LargestKeyFile = 64 * 1024;

// The file as read. `status` is a failure to read it (no permission, a
// folder or other non-file in its place); a missing file is no failure.
struct KeyFileContent {
  RegistryStatus status;
  bool exists = false;
  bool oversized = false;  // larger than LargestKeyFile: `bytes` is left empty
  std::string bytes;
  unsigned mode = 0600;  // its permission bits, for the file that replaces it
};

// Reads the file without the lock: it is only ever replaced whole, so a
// reader sees the old file or the new one, never a mixture.
KeyFileContent ReadKeyFile(const std::filesystem::path& file);

// Holds the lock of the folder really written for one read-change-write of
// `file`, from its construction to its end: the missing folders of `file`
// are made (mode 0700), its links are followed, the lock is taken and the
// file is read as it is now. Two programs writing the file at once, through
// a link or not, are served one after the other.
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
  // The file that a write changes: `file`, or the end of its chain of links
  // (empty when the links could not be followed).
  const std::filesystem::path& Written() const { return written_; }

  // Replaces the file by one holding `text`, with the mode of the file it
  // replaces (0600 for a new one): a temporary file in the same folder,
  // flushed to disk, renamed over it. With `setAside` the old file is first
  // renamed to <file>.bad (replacing whatever had that name). A file that
  // its owner made read-only is refused, as an editor refuses it, even where
  // the system would let this user replace it (root). On a failure the old
  // file stays as it was. Temporary files that writes killed half way left
  // in the folder are removed first.
  RegistryStatus Replace(std::string_view text, bool setAside);

 private:
  void RemoveLeftovers() const;

  std::filesystem::path written_;
  std::filesystem::path folder_;  // written_'s
  int folderFd_ = -1;  // holds the lock while open
  bool locked_ = false;
  RegistryStatus status_;
  KeyFileContent current_;
};

}  // namespace registry
