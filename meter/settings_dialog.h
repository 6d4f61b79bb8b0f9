// The settings dialog's behaviour: filled from the settings before each
// showing, shown modally, and closed with OK (the choices are handed back),
// with its close box, or by "Exit program" (the end of the program is
// requested). Its calibration field is also the meter's live calibration:
// the meter reads it at every buffer, and writes its colour and the
// headroom label next to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "meter/desktop.h"
#include "meter/settings_store.h"
#include "quorvel_version.h"

inline constexpr std::string_view DialogCaption = " Peak Programme Meter";
// "Quorvel Version 1.1": the version is the project's (CMakeLists.txt).
inline constexpr std::string_view VersionText = "Quorvel Version " QUORVEL_VERSION_TEXT;

enum class FieldColour {
  Window,  // the system's window colour
  Red,     // the text is not a usable calibration
};

// The dialog's window and controls, as the toolkit shows them.
class SettingsDialogView {
 public:
  virtual ~SettingsDialogView() = default;

  virtual void SetVersionText(std::string_view text) = 0;
  virtual std::string CalibrationFieldText() const = 0;
  virtual void SetCalibrationFieldText(std::string_view text) = 0;
  virtual void SetCalibrationFieldColour(FieldColour colour) = 0;
  virtual void SetHeadroomText(std::string_view text) = 0;
  virtual bool AlwaysOnTopTicked() const = 0;  // "Aways on top"
  virtual void SetAlwaysOnTopTicked(bool ticked) = 0;
  virtual bool ShowStripTicked() const = 0;  // "Show AB - MS "
  virtual void SetShowStripTicked(bool ticked) = 0;
  virtual bool Minus6dBLawSelected() const = 0;  // "M = (A+B) - 6dB", else "M = (A+B) - 3dB"
  virtual void SelectLaw(bool minus6dB) = 0;

  // Shows the dialog centred on the screen, modal, the calibration field
  // focused with its text selected, and runs its loop until it is hidden
  // or the program is asked to end (it is then hidden). Buffers and the
  // meter window's repaints go on meanwhile.
  virtual void RunModal() = 0;
  virtual void Hide() = 0;
  virtual bool Shown() = 0;
};

// What OK hands back.
struct DialogChoices {
  std::string calibrationText;
  bool alwaysOnTop = false;
  bool showStrip = false;
  bool minus6dBLaw = false;
};

class SettingsDialog {
 public:
  SettingsDialog(SettingsDialogView& view, Desktop& desktop) : view_(view), desktop_(desktop) {}

  // Fills the dialog from the settings and shows it; after OK returns the
  // choices, after any other close puts the stored calibration back into
  // the field and returns nothing.
  std::optional<DialogChoices> Open(const Settings& settings);

  // The dialog's buttons and close box. Escape does nothing.
  void OnOkClick();
  void OnExitProgramClick();
  void OnCloseBox();
  // The meter's granted close ends an open dialog as its close box would.
  void EndWithoutOk();
  // From the filling of the dialog to its close: the calibration field then
  // holds what the user types, and only the dialog itself fills it.
  bool IsOpen() const { return open_; }

  // The calibration field as the meter's live calibration source.
  std::string CalibrationFieldText() const { return view_.CalibrationFieldText(); }
  void SetCalibrationFieldText(std::string_view text) { view_.SetCalibrationFieldText(text); }
  void SetCalibrationFieldColour(FieldColour colour) { view_.SetCalibrationFieldColour(colour); }
  void SetHeadroomText(std::string_view text) { view_.SetHeadroomText(text); }

 private:
  SettingsDialogView& view_;
  Desktop& desktop_;
  bool ok_ = false;
  bool open_ = false;
};
