// What the registry and the settings file say about values, in one place:
// the value types, numbered as the registry numbers them, and the outcome of
// an operation. The meter's logic, the Windows registry and the settings
// file all speak these.
#pragma once

#include <cstdint>
#include <string>

// A value's type: the registry's own number (REG_SZ 1, REG_EXPAND_SZ 2,
// REG_BINARY 3, REG_DWORD 4, REG_MULTI_SZ 7). A value of any other type
// keeps its number, which this enumeration holds as well. The names differ
// from the registry's, which windows.h defines as macros.
enum class RegistryType : uint32_t {
  NoType = 0,        // REG_NONE
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Dword = 4,         // REG_DWORD, little-endian
  MultiString = 7,   // REG_MULTI_SZ
};

struct RegistryStatus {
  int error = 0;       // 0, or the system's code (an errno value, or a Windows error code)
  std::string reason;  // the system's words for it ("Permission denied")
  // Only this value could not be held; other values may still be stored.
  bool valueRefused = false;
  bool ok() const { return error == 0; }
};
