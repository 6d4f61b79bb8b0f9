// A per-user registry key kept in a file: the key
// HKEY_CURRENT_USER\Software\<Vendor>\<Program> lives in
// $XDG_CONFIG_HOME/<Vendor>/<Program>.reg ($HOME/.config when XDG_CONFIG_HOME
// is unset, empty or not an absolute path), in the registry export text of
// reg_file.h, so that a person can read and edit it and a real registry can
// import it. A new file is a REGEDIT4 export; a file that Windows' regedit
// exported (version 5.00, UTF-16) can be put in its place, and is read and
// written back in its own kind.
//
// The operations are shaped like the registry's: open a key creating it when
// absent, query one value, set one value, close. Every set is a
// read-change-write of the whole file under the folder's lock that keeps
// every other value and line, and replaces the file atomically; two programs
// writing at once lose nothing. A file that is not a registry export at all
// is kept: the first write renames it to <Program>.reg.bad and starts a new
// file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/settings_file/reg_file.h"

namespace registry {

// The outcome of an operation: `error` is 0 or an errno value, `reason` the
// system's text for it ("Permission denied").
struct Status {
  int error = 0;
  std::string reason;
  bool ok() const { return error == 0; }
};

// An open key. `file` is known even when opening failed, for messages.
struct Key {
  std::filesystem::path file;
  std::string keyName;  // full path, e.g. HKEY_CURRENT_USER\Software\Orvane\Quorvel
  RegFile content;  // as read at opening, updated by each set
  bool open = false;
};

// The file that holds HKEY_CURRENT_USER\<subKey>, for a `subKey` of the form
// "Software\Vendor\Program" (a trailing backslash allowed). Nothing when the
// sub key has another form or no configuration folder can be found.
std::optional<std::filesystem::path> CurrentUserKeyFile(std::string_view subKey);

// Opens HKEY_CURRENT_USER\<subKey>, creating it when absent.
Status CreateKey(std::string_view subKey, Key& key);

// Opens the key `keyName` held in `file`, creating it when absent: the
// missing folders (mode 0700) and a key file without values (mode 0600).
// Fails when that cannot be done or the file cannot be read (no permission,
// a folder or other non-file in its place).
Status OpenKeyFile(const std::filesystem::path& file, std::string_view keyName, Key& key);

// One value's type and bytes. Fails with ENOENT when the key holds no
// readable value of that name (any letter case).
Status QueryValue(const Key& key, std::string_view name, uint32_t& type, std::vector<uint8_t>& data);

// Stores one value: under the folder's lock, reads the file as it is now,
// changes this value only (keeping the spelling of a name already stored)
// and replaces the file atomically.
Status SetValue(Key& key, std::string_view name, uint32_t type, std::span<const uint8_t> data);

void CloseKey(Key& key);

}  // namespace registry
