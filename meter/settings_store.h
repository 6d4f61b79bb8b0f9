// The meter's per-user settings: loaded once at start, written back at a
// settings dialog OK (five values) and at a granted close (the position).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Program-wide settings, alive for the whole run.
extern std::string CalibrationText;  // as typed, e.g. "-12"; never validated here
extern bool OnTopFlag;
extern bool ShowMSFlag;
extern bool MsixFlag;  // true: M = (A+B) - 6dB; false: M = (A+B) - 3dB
extern bool AmberFlag;  // carried unchanged
extern int32_t SavedLeft;
extern int32_t SavedTop;

// Loads every value with its fallback; never fails.
void LoadSettings();
// Writes "cal", "amber", "ontop", "Msix", "ShowMS". Returns false when a
// value could not be written (each failure has been reported).
bool SaveDialogSettings();
// Writes "left" and "top". Returns false when a value could not be written.
bool SaveWindowPosition(int32_t left, int32_t top);

// Where a failed write is reported: one clear message naming the value, the
// file and the system's reason. Until the shell sets it, standard error.
using SettingsFailureReporter = std::function<void(std::string_view message)>;
void SetSettingsFailureReporter(SettingsFailureReporter reporter);
