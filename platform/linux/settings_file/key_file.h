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
// absent, query values, set values, close. Opening reads the file; a set
// changes the key as read and is remembered; closing a key that was set
// writes the file once for the whole batch: under the folder's lock it reads
// the file as it is then, applies the batch's sets to it (every other value
// and line kept, also those another program wrote since the key was opened)
// and replaces the file atomically. Two programs writing at once lose
// nothing. A file that is not a registry export at all is kept: the first
// write renames it to <Program>.reg.bad and starts a new file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meter/registry_types.h"
#include "platform/linux/settings_file/reg_file.h"

namespace registry {

// The outcome of each operation is a RegistryStatus: `error` is 0 or an
// errno value, `reason` the system's text for it ("Permission denied").

// An open key. `file` is known even when opening failed, for messages.
struct Key {
  std::filesystem::path file;
  std::string keyName;  // full path, e.g. HKEY_CURRENT_USER\Software\Orvane\Quorvel
  RegFile content;  // as read at opening, with this batch's sets applied
  std::vector<std::pair<std::string, RegValue>> sets;  // this batch's sets, in order, for the close to write
  bool open = false;
};

// The file that holds HKEY_CURRENT_USER\<subKey>, for a `subKey` of the form
// "Software\Vendor\Program" (a trailing backslash allowed). Nothing when the
// sub key has another form or no configuration folder can be found.
std::optional<std::filesystem::path> CurrentUserKeyFile(std::string_view subKey);

// Opens HKEY_CURRENT_USER\<subKey>, creating it when absent.
RegistryStatus CreateKey(std::string_view subKey, Key& key);

// Opens the key `keyName` held in `file`, creating it when absent: the
// missing folders (mode 0700) and a key file without values (mode 0600).
// Fails when that cannot be done or the file cannot be read (no permission,
// a folder or other non-file in its place).
RegistryStatus OpenKeyFile(const std::filesystem::path& file, std::string_view keyName, Key& key);

// One value's type and bytes. Fails with ENOENT when the key holds no
// readable value of that name (any letter case).
RegistryStatus QueryValue(const Key& key, std::string_view name, RegistryType& type, std::vector<uint8_t>& data);

// Sets one value in the key as read (keeping the spelling of a name already
// stored) and remembers it for the close; nothing is written yet. Refused
// alone (`valueRefused`) when the file cannot hold it: a name with CR, LF or
// NUL, or in a version 5.00 file a name or text that is not UTF-8.
RegistryStatus SetValue(Key& key, std::string_view name, RegistryType type, std::span<const uint8_t> data);

// Closes the key. When values were set, writes them: under the folder's
// lock, reads the file as it is now, applies this batch's sets in their
// order, and replaces the file atomically, once. On a failure nothing is
// written and the file stays as it was; the key is closed either way.
RegistryStatus CloseKey(Key& key);

}  // namespace registry
