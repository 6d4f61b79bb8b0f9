/*
 * Builds the settings dialog at the layout's size times the scale. Its OK and "Exit program"
 * buttons and its close box are wired to the attached SettingsDialog. The dialog then runs modally
 * in its own wait loop, which ends when the dialog is hidden or the desktop reports an end
 * request.
 */
#include "platform/linux/fltk/fltk_settings_dialog.h"

#include <FL/Fl.H>

#include "platform/linux/fltk/fltk_desktop.h"
#include "platform/linux/fltk/images.h"

FltkSettingsDialog::FltkSettingsDialog(const FltkDesktop& desktop, FltkFontTable& fonts, ProgramImages& images,
                                       int scale)
    : Fl_Double_Window(SettingsDialogLayout.Width * scale, SettingsDialogLayout.Height * scale),
      desktop_(desktop),
      controls_(*this, SettingsDialogLayout, fonts, images, scale) {
  copy_label(std::string(SettingsDialogLayout.Caption).c_str());
  color(ToFlColor(SettingsDialogLayout.Colour));
  callback(OnCloseRequest, this);
  // These callbacks reach dialog_ through this, so Attach must come before any click.
  controls_.Get<DialogControl::okButton>().callback(
      [](Fl_Widget*, void* self) { static_cast<FltkSettingsDialog*>(self)->dialog_->OnOkClick(); }, this);
  controls_.Get<DialogControl::exitProgramButton>().callback(
      [](Fl_Widget*, void* self) { static_cast<FltkSettingsDialog*>(self)->dialog_->OnExitProgramClick(); }, this);
  end();

  resizable(nullptr);
  set_modal();
}

void FltkSettingsDialog::SetCalibrationFieldText(std::string_view text) {
  controls_.Get<DialogControl::calibrationField>().value(std::string(text).c_str());
}

void FltkSettingsDialog::SetCalibrationFieldColour(FieldColour colour) {
  controls_.Get<DialogControl::calibrationField>().SetColour(colour == FieldColour::Red ? RedColour : WindowColour);
}

void FltkSettingsDialog::SelectLaw(bool minus6dB) {
  if (minus6dB) {
    // Check uses setonly, which clears the other radio buttons in the same group.
    controls_.Get<DialogControl::minus6dBLawButton>().Check();
  } else {
    controls_.Get<DialogControl::minus3dBLawButton>().Check();
  }
}

void FltkSettingsDialog::RunModal() {
  int sx, sy, sw, sh;
  Fl::screen_xywh(sx, sy, sw, sh);
  // Centres the dialog on the screen. For example, a 1920x1080 screen at 0,0 and a 400x300 dialog
  // give position 760,390.
  position(sx + (sw - w()) / 2, sy + (sh - h()) / 2);
  show();
  EditField& field = controls_.Get<DialogControl::calibrationField>();
  // Focus comes first, then the selection, so typing replaces the whole value.
  field.take_focus();
  field.SelectAll();
  while (shown() && !desktop_.EndRequested()) Fl::wait();
  // Reached with the dialog still shown only when the end request stopped the loop.
  if (shown()) hide();
}

void FltkSettingsDialog::OnCloseRequest(Fl_Widget*, void* self) {
  // FLTK also calls a window's callback for the Escape key; the dialog has
  // no cancel key.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  // Any other close, such as the window manager's close box, goes to OnCloseBox.
  static_cast<FltkSettingsDialog*>(self)->dialog_->OnCloseBox();
}
