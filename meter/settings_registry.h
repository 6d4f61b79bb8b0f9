// The registry as the settings store uses it: one key under
// HKEY_CURRENT_USER, opened (and created when absent) for one batch of
// reads or writes, and closed again. On Windows it is the real registry,
// where each set is stored at once; elsewhere a per-user file in the
// registry's export format, where a batch's sets are stored together when
// the key is closed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meter/registry_types.h"

class SettingsRegistry {
 public:
  virtual ~SettingsRegistry() = default;

  // Opens HKEY_CURRENT_USER\<subKey>, creating it when absent. One key is
  // open at a time.
  virtual RegistryStatus OpenKey(std::string_view subKey) = 0;
  // One value's type and bytes; fails when the key holds no value of that
  // name (names match in any letter case).
  virtual RegistryStatus QueryValue(std::string_view name, RegistryType& type,
                                    std::vector<uint8_t>& data) = 0;
  // Sets one value. It may be held until the key is closed: a failure here
  // is either this value alone (`valueRefused`) or the key's.
  virtual RegistryStatus SetValue(std::string_view name, RegistryType type,
                                  std::span<const uint8_t> data) = 0;
  // Closes the key. Where sets are held until now, this is where they are
  // stored, and where the store of the whole batch can fail.
  virtual RegistryStatus CloseKey() = 0;
  // Where the key last opened (or asked for) is kept, as a user reads it in
  // a message: a file's path, or the key's full name.
  virtual std::string Location() const = 0;
};
