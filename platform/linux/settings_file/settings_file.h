// The settings key kept in a per-user file: the key
// HKEY_CURRENT_USER\Software\<Vendor>\<Program> lives in
// $XDG_CONFIG_HOME/<Vendor>/<Program>.reg ($HOME/.config when XDG_CONFIG_HOME
// is unset, empty or not an absolute path), in the registry export text of
// reg_file.h, so that a person can read and edit it and a real registry can
// import it. A new file is a REGEDIT4 export; a file that Windows' regedit
// exported (version 5.00, UTF-16) can be put in its place, and is read and
// written back in its own kind.
//
// Opening the key reads the file; a set changes the key as read and is
// remembered; closing a key that was set writes the file once for the whole
// batch: under the folder's lock it reads the file as it is then, applies the
// batch's sets to it (every other value and line kept, also those another
// program wrote since the key was opened) and replaces the file atomically
// (key_file.h), through a symbolic link into the file it leads to. Two
// programs writing at once lose nothing. A file that is not a registry export
// at all, or is far too big to be one of ours, is kept: the first write
// renames it to <Program>.reg.bad and starts a new file. A file made
// read-only is not written: the write fails. A key opened again before it
// was closed drops the sets it held.
//
// Each operation's outcome is a RegistryStatus: `error` is 0 or an errno
// value, `reason` the system's text for it ("Permission denied").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meter/settings_registry.h"
#include "platform/linux/settings_file/reg_file.h"

class SettingsFile final : public SettingsRegistry {
 public:
  // The file that holds HKEY_CURRENT_USER\<subKey>, for a `subKey` of the
  // form "Software\Vendor\Program" (a trailing backslash allowed). Nothing
  // when the sub key has another form or no configuration folder can be found.
  static std::optional<std::filesystem::path> CurrentUserKeyFile(std::string_view subKey);

  // Opens HKEY_CURRENT_USER\<subKey>, creating it when absent.
  RegistryStatus OpenKey(std::string_view subKey) override;

  // Opens the key `keyName` (its full path, as it stands between the
  // brackets) held in `file`, creating it when absent: the missing folders
  // (mode 0700) and a key file without values (mode 0600). Fails when that
  // cannot be done or the file cannot be read (no permission, a folder or
  // other non-file in its place).
  RegistryStatus OpenKeyFile(const std::filesystem::path& file, std::string_view keyName);

  // One value's type and bytes. Fails with ENOENT when the key holds no
  // readable value of that name (any letter case).
  RegistryStatus QueryValue(std::string_view name, RegistryType& type, std::vector<uint8_t>& data) override;

  // Sets one value in the key as read (keeping the spelling of a name
  // already stored) and remembers it for the close; nothing is written yet.
  // Refused alone (`valueRefused`) when the file cannot hold it: a name with
  // CR, LF or NUL, or in a version 5.00 file a name or text that is not UTF-8.
  RegistryStatus SetValue(std::string_view name, RegistryType type, std::span<const uint8_t> data) override;

  // Closes the key. When values were set, writes them: under the folder's
  // lock, reads the file as it is now, applies this batch's sets in their
  // order, and replaces the file atomically, once. On a failure nothing is
  // written and the file stays as it was; the key is closed either way.
  RegistryStatus CloseKey() override;

  // The file's path ("the settings file" when no configuration folder is
  // known), and where it leads when it is a link that a write followed.
  std::string Location() const override;

  // The names of the open key's values, each once, in the spelling of its
  // first line.
  std::vector<std::string> ValueNames() const;

 private:
  // Forgets the key and its sets; `file` and `keyName` are kept for messages.
  void Reset(const std::filesystem::path& file, std::string_view keyName);
  // The batch's one write.
  RegistryStatus WriteSets();

  std::filesystem::path file_;
  std::filesystem::path written_;  // the file at the end of file_'s links, once a write has looked
  std::string keyName_;  // full path, e.g. HKEY_CURRENT_USER\Software\Orvane\Quorvel
  registry::RegFile content_;  // as read at opening, with this batch's sets applied
  std::vector<std::pair<std::string, registry::RegValue>> sets_;  // this batch's sets, in order
  bool open_ = false;
};
