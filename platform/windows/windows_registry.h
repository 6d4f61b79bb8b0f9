// The settings key in the Windows registry:
// HKEY_CURRENT_USER\Software\Orvane\Quorvel, through RegCreateKeyExA,
// RegQueryValueExA, RegSetValueExA and RegCloseKey.
#pragma once

#include <windows.h>

#include <string>

#include "meter/settings_registry.h"

class WindowsRegistry final : public SettingsRegistry {
 public:
  WindowsRegistry() = default;
  ~WindowsRegistry() override { CloseKey(); }
  WindowsRegistry(const WindowsRegistry&) = delete;
  WindowsRegistry& operator=(const WindowsRegistry&) = delete;

  RegistryStatus OpenKey(std::string_view subKey) override;
  RegistryStatus QueryValue(std::string_view name, RegistryType& type, std::vector<uint8_t>& data) override;
  // Stored at once (RegSetValueExA).
  RegistryStatus SetValue(std::string_view name, RegistryType type, std::span<const uint8_t> data) override;
  // Every set is stored already: succeeds.
  RegistryStatus CloseKey() override;
  // The key's full name, e.g. HKEY_CURRENT_USER\Software\Orvane\Quorvel.
  std::string Location() const override { return location_; }

 private:
  HKEY key_ = nullptr;
  std::string location_ = "the registry";
};

// The system's words for an error code, without the trailing line break.
std::string SystemErrorText(DWORD code);
