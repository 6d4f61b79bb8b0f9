// The meter's per-user settings: loaded once at start, written back at a
// settings dialog OK (five values) and at a granted close (the position).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "meter/settings_registry.h"

struct Settings {
  std::string calibrationText;  // as typed, e.g. "-12"; never validated here
  bool alwaysOnTop = true;      // the meter window stays above other windows
  bool showStrip = true;        // the strip with the channel labels and the M/S switch is shown
  bool minus6dBLaw = true;      // M-S law: M = (A+B) - 6dB when true, (A+B) - 3dB when false
  bool amber = true;            // carried unchanged; nothing reads it
  int32_t savedLeft = 0;        // the meter window's outer top-left corner, as loaded
  int32_t savedTop = 0;
};

class SettingsStore {
 public:
  explicit SettingsStore(SettingsRegistry& registry) : registry_(registry) {}

  // Every value with its fallback; never fails.
  Settings Load();
  // Writes "cal", "amber", "ontop", "Msix", "ShowMS". When a value could not
  // be written: one message naming the values, where they are kept and why.
  std::optional<std::string> SaveDialogSettings(const Settings& settings);
  // Writes "left" and "top"; the same message on a failure.
  std::optional<std::string> SaveWindowPosition(int32_t left, int32_t top);

 private:
  SettingsRegistry& registry_;
};
