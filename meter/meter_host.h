// What the capture side asks of the meter window and the settings dialog.
// The meter window implements it; tests stand in for it.
#pragma once

#include <string>
#include <string_view>

#include "metering/ballistics.h"

enum class FieldColour {
  Window,  // the system window colour (clWindow)
  Red,     // clRed: the text is not a usable calibration
};

class MeterHost {
 public:
  virtual ~MeterHost() = default;

  // The settings dialog's calibration field (Edit1) and headroom label (Label14).
  virtual std::string CalibrationFieldText() = 0;
  virtual void SetCalibrationFieldColour(FieldColour colour) = 0;
  virtual void SetHeadroomCaption(std::string_view caption) = 0;

  // The meter face: lamp at x 200 (left) or 420 (right); the pen style set to
  // solid; both needles moved to the readings.
  virtual void DrawOverloadLamp(int x, bool lit) = 0;
  virtual void SetPenStyleSolid() = 0;
  virtual void DrawNeedles(MeterReading left, MeterReading right) = 0;

  // Asks the meter window to close: runs its close query again.
  virtual void Close() = 0;

  // A modal message box with an OK button only; returns when dismissed.
  virtual void ShowErrorBox(std::string_view text, std::string_view caption) = 0;
  // Ends the program at once with the given exit status.
  [[noreturn]] virtual void EndProgram(int status) = 0;
};
