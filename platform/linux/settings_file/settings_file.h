// The settings key kept in the per-user settings file
// ($XDG_CONFIG_HOME/Orvane/Quorvel.reg), through key_file.h: the sets of a
// batch are written together, once, when the key is closed (a key opened
// again before it was closed drops them).
#pragma once

#include "meter/settings_registry.h"
#include "platform/linux/settings_file/key_file.h"

class SettingsFile final : public SettingsRegistry {
 public:
  RegistryStatus OpenKey(std::string_view subKey) override;
  RegistryStatus QueryValue(std::string_view name, RegistryType& type, std::vector<uint8_t>& data) override;
  RegistryStatus SetValue(std::string_view name, RegistryType type, std::span<const uint8_t> data) override;
  RegistryStatus CloseKey() override;
  // The file's path ("the settings file" when no configuration folder is known).
  std::string Location() const override;

 private:
  registry::Key key_;
};
