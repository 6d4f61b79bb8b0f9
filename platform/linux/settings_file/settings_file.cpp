#include "platform/linux/settings_file/settings_file.h"

#include <cerrno>

namespace {

RegistryStatus From(const registry::Status& s) {
  // EINVAL: the file cannot hold this one value; the others may still go in.
  return RegistryStatus{s.error, s.reason, s.error == EINVAL};
}

}  // namespace

RegistryStatus SettingsFile::OpenKey(std::string_view subKey) {
  key_ = registry::Key{};
  return From(registry::CreateKey(subKey, key_));
}

RegistryStatus SettingsFile::QueryValue(std::string_view name, uint32_t& type, std::vector<uint8_t>& data) {
  return From(registry::QueryValue(key_, name, type, data));
}

RegistryStatus SettingsFile::SetValue(std::string_view name, uint32_t type, std::span<const uint8_t> data) {
  return From(registry::SetValue(key_, name, type, data));
}

void SettingsFile::CloseKey() { registry::CloseKey(key_); }

std::string SettingsFile::Location() const {
  return key_.file.empty() ? std::string("the settings file") : key_.file.string();
}
