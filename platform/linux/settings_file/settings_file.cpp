#include "platform/linux/settings_file/settings_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/linux/settings_file/key_file.h"

using registry::KeyFileUpdate;
using registry::RegFile;
using registry::RegValue;

namespace {

RegistryStatus Errno(int error) { return {error, std::generic_category().message(error)}; }

// The user's configuration folder, following the XDG base directory rules.
std::optional<std::filesystem::path> ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir) / ".config";
  return std::nullopt;
}

// A folder or file name that stays where it is put: no separator, not "."
// or "..".
bool PlainComponent(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> SettingsFile::CurrentUserKeyFile(std::string_view subKey) {
  if (subKey.ends_with('\\')) subKey.remove_suffix(1);
  std::vector<std::string_view> parts;
  while (true) {
    size_t separator = subKey.find('\\');
    parts.push_back(subKey.substr(0, separator));
    if (separator == std::string_view::npos) break;
    subKey.remove_prefix(separator + 1);
  }
  if (parts.size() != 3 || !registry::SameValueName(parts[0], "Software") || !PlainComponent(parts[1]) ||
      !PlainComponent(parts[2]))
    return std::nullopt;
  auto folder = ConfigFolder();
  if (!folder) return std::nullopt;
  return *folder / parts[1] / (std::string(parts[2]) + ".reg");
}

RegistryStatus SettingsFile::OpenKey(std::string_view subKey) {
  auto file = CurrentUserKeyFile(subKey);
  if (!file) {
    Reset({}, {});
    return {ENOENT, "no configuration folder is known (HOME is not set)"};
  }
  if (subKey.ends_with('\\')) subKey.remove_suffix(1);
  return OpenKeyFile(*file, "HKEY_CURRENT_USER\\" + std::string(subKey));
}

RegistryStatus SettingsFile::OpenKeyFile(const std::filesystem::path& file, std::string_view keyName) {
  Reset(file, keyName);
  written_.clear();
  registry::KeyFileContent read = registry::ReadKeyFile(file);
  if (read.status.ok() && !read.exists) {
    KeyFileUpdate update(file);
    written_ = update.Written();
    if (!update.Status().ok()) return update.Status();
    // Another program may have made it since it was read.
    if (!update.Current().exists)
      if (RegistryStatus s = update.Replace(RegFile::Empty(keyName).Text(), false); !s.ok()) return s;
    read = update.Current();
  }
  if (!read.status.ok()) return read.status;
  if (read.oversized) {
    content_ = RegFile{};  // not ours: no values, set aside at the first write
  } else {
    content_ = read.bytes.empty() ? RegFile::Empty(keyName) : RegFile::Parse(read.bytes, keyName);
  }
  open_ = true;
  return {};
}

RegistryStatus SettingsFile::QueryValue(std::string_view name, RegistryType& type, std::vector<uint8_t>& data) {
  if (!open_) return Errno(EBADF);
  auto value = content_.Query(name);
  if (!value) return Errno(ENOENT);
  type = value->type;
  data = std::move(value->data);
  return {};
}

RegistryStatus SettingsFile::SetValue(std::string_view name, RegistryType type, std::span<const uint8_t> data) {
  if (!open_) return Errno(EBADF);
  // A file that is not a registry export is set aside at the write: the
  // batch goes into a new file.
  if (!content_.InFormat()) content_ = RegFile::Empty(keyName_);
  RegValue value{type, std::vector<uint8_t>(data.begin(), data.end())};
  if (!content_.Set(name, value))
    return {EINVAL, "its name or text cannot be written in this registry export", /*valueRefused=*/true};
  sets_.emplace_back(std::string(name), std::move(value));
  return {};
}

RegistryStatus SettingsFile::CloseKey() {
  RegistryStatus s = open_ && !sets_.empty() ? WriteSets() : RegistryStatus{};
  Reset(file_, keyName_);
  return s;
}

std::string SettingsFile::Location() const {
  if (file_.empty()) return "the settings file";
  if (written_.empty() || written_ == file_) return file_.string();
  // A relative link leads to a path with ".." in it: the user is shown where it is.
  std::error_code error;
  const std::filesystem::path shown = std::filesystem::weakly_canonical(written_, error);
  return file_.string() + " (a link to " + (error ? written_ : shown).string() + ")";
}

std::vector<std::string> SettingsFile::ValueNames() const { return content_.ValueNames(); }

void SettingsFile::Reset(const std::filesystem::path& file, std::string_view keyName) {
  file_ = file;
  keyName_ = keyName;
  content_ = RegFile{};
  sets_.clear();
  open_ = false;
}

// Under the folder's lock, the file as it is now with the batch's sets
// applied replaces it. A file that is not a registry export, or is too big
// to be one of ours, is renamed to <file>.bad first.
RegistryStatus SettingsFile::WriteSets() {
  KeyFileUpdate update(file_);
  written_ = update.Written();
  if (!update.Status().ok()) return update.Status();
  const std::string& bytes = update.Current().bytes;
  RegFile content = RegFile::Empty(keyName_);
  bool setAside = update.Current().oversized;
  if (!bytes.empty()) {
    content = RegFile::Parse(bytes, keyName_);
    if (!content.InFormat()) {
      setAside = true;
      content = RegFile::Empty(keyName_);
    }
  }
  for (const auto& [name, value] : sets_) {
    // The file changed its kind since the key was opened, and can no longer
    // hold this value: the batch is not written at all.
    if (!content.Set(name, value))
      return {EINVAL, "\"" + name + "\" cannot be written in the registry export it has become"};
  }
  return update.Replace(content.Text(), setAside);
}
