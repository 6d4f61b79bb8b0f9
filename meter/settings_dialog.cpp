/*
 * Fills the view from the settings, runs it modally and reads the choices back only when OnOkClick
 * set ok_ before the loop ended. The close box, "Exit program" and EndWithoutOk end it without OK,
 * and Open then puts the stored calibration back.
 */
#include "meter/settings_dialog.h"

std::optional<DialogChoices> SettingsDialog::Open(const Settings& settings) {
  open_ = true;
  view_.SetVersionText(VersionText);
  view_.SetCalibrationFieldText(settings.calibrationText);
  view_.SetShowStripTicked(settings.showStrip);
  view_.SetAlwaysOnTopTicked(settings.alwaysOnTop);
  view_.SelectLaw(settings.minus6dBLaw);

  // Reset before each showing, so that an earlier OK does not carry over.
  ok_ = false;
  view_.RunModal();
  open_ = false;
  if (!ok_) {
    // Also returns the meter to the stored calibration.
    view_.SetCalibrationFieldText(settings.calibrationText);
    return std::nullopt;
  }
  return DialogChoices{view_.CalibrationFieldText(), view_.AlwaysOnTopTicked(), view_.ShowStripTicked(),
                       view_.Minus6dBLawSelected()};
}

void SettingsDialog::OnOkClick() {
  ok_ = true;
  view_.Hide();
}

void SettingsDialog::OnExitProgramClick() {
  // The dialog's loop sees the request and closes without OK.
  desktop_.RequestEnd();
}

void SettingsDialog::OnCloseBox() { view_.Hide(); }

void SettingsDialog::EndWithoutOk() {
  if (view_.Shown()) view_.Hide();
}
