#include "platform/linux/settings_file/settings_file.h"

RegistryStatus SettingsFile::OpenKey(std::string_view subKey) {
  return registry::CreateKey(subKey, key_);
}

RegistryStatus SettingsFile::QueryValue(std::string_view name, RegistryType& type, std::vector<uint8_t>& data) {
  return registry::QueryValue(key_, name, type, data);
}

RegistryStatus SettingsFile::SetValue(std::string_view name, RegistryType type, std::span<const uint8_t> data) {
  return registry::SetValue(key_, name, type, data);
}

RegistryStatus SettingsFile::CloseKey() { return registry::CloseKey(key_); }

std::string SettingsFile::Location() const {
  return key_.file.empty() ? std::string("the settings file") : key_.file.string();
}
