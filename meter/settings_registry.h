// The registry as the settings store uses it: one key under
// HKEY_CURRENT_USER, opened (and created when absent) for one batch of
// reads or writes, and closed again. On Windows it is the real registry;
// elsewhere a per-user file in the registry's export format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The value types the settings use (the registry's REG_SZ, REG_EXPAND_SZ
// and REG_DWORD).
namespace RegistryType {
inline constexpr uint32_t String = 1;
inline constexpr uint32_t ExpandString = 2;
inline constexpr uint32_t Dword = 4;
}  // namespace RegistryType

struct RegistryStatus {
  int error = 0;       // 0, or the system's code
  std::string reason;  // the system's words for it ("Permission denied")
  // Only this value could not be held; other values may still be stored.
  bool valueRefused = false;
  bool ok() const { return error == 0; }
};

class SettingsRegistry {
 public:
  virtual ~SettingsRegistry() = default;

  // Opens HKEY_CURRENT_USER\<subKey>, creating it when absent. One key is
  // open at a time.
  virtual RegistryStatus OpenKey(std::string_view subKey) = 0;
  // One value's type and bytes; fails when the key holds no value of that
  // name (names match in any letter case).
  virtual RegistryStatus QueryValue(std::string_view name, uint32_t& type,
                                    std::vector<uint8_t>& data) = 0;
  virtual RegistryStatus SetValue(std::string_view name, uint32_t type,
                                  std::span<const uint8_t> data) = 0;
  virtual void CloseKey() = 0;
  // Where the key last opened (or asked for) is kept, as a user reads it in
  // a message: a file's path, or the key's full name.
  virtual std::string Location() const = 0;
};
