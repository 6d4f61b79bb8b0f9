#include "platform/linux/fltk/fltk_settings_dialog.h"

#include <FL/Fl.H>

#include "platform/linux/fltk/fltk_desktop.h"
#include "platform/linux/fltk/images.h"

FltkSettingsDialog::FltkSettingsDialog(const FltkDesktop& desktop, FltkFontTable& fonts, ProgramImages& images)
    : Fl_Double_Window(SettingsDialogLayout.Width, SettingsDialogLayout.Height), desktop_(desktop) {
  auto At = [&fonts](std::string_view name) {
    return Place(SettingsDialogControls, SettingsDialogLayout, name, fonts);
  };
  copy_label(std::string(SettingsDialogLayout.Caption).c_str());
  color(ToFlColor(SettingsDialogLayout.Colour));
  callback(OnCloseRequest, this);

  // Children in tab order; labels and the image take no focus.
  aboutPanel_ = new BevelPanel(At("aboutPanel"));
  iconImage_ = new IconImage(At("iconImage"), images.ProgramIcon());
  versionLabel_ = new TextLabel(At("versionLabel"));
  creditLabel_ = new TextLabel(At("creditLabel"));
  contactLabel_ = new TextLabel(At("contactLabel"));
  aboutPanel_->end();

  settingsPanel_ = new BevelPanel(At("settingsPanel"));
  calibrationCaption_ = new TextLabel(At("calibrationCaption"));
  referenceCaption_ = new TextLabel(At("referenceCaption"));
  calibrationField_ = new EditField(At("calibrationField"));
  dBCaption_ = new TextLabel(At("dBCaption"));
  exampleCaption_ = new TextLabel(At("exampleCaption"));
  headroomCaption_ = new TextLabel(At("headroomCaption"));
  headroomLabel_ = new TextLabel(At("headroomLabel"));
  alwaysOnTopBox_ = new CheckBox(At("alwaysOnTopBox"));
  msLawGroup_ = new GroupFrame(At("msLawGroup"));
  minus6dBLawButton_ = new RadioButton(At("minus6dBLawButton"));
  minus3dBLawButton_ = new RadioButton(At("minus3dBLawButton"));
  msLawGroup_->end();
  showStripBox_ = new CheckBox(At("showStripBox"));
  settingsPanel_->end();

  okButton_ = new PushButton(At("okButton"));
  okButton_->callback([](Fl_Widget*, void* self) { static_cast<FltkSettingsDialog*>(self)->dialog_->OnOkClick(); },
                      this);
  exitProgramButton_ = new PushButton(At("exitProgramButton"));
  exitProgramButton_->callback(
      [](Fl_Widget*, void* self) { static_cast<FltkSettingsDialog*>(self)->dialog_->OnExitProgramClick(); }, this);
  end();

  resizable(nullptr);
  set_modal();
}

void FltkSettingsDialog::SetCalibrationFieldText(std::string_view text) {
  calibrationField_->value(std::string(text).c_str());
}

void FltkSettingsDialog::SetCalibrationFieldColour(FieldColour colour) {
  calibrationField_->SetColour(colour == FieldColour::Red ? RedColour : WindowColour);
}

void FltkSettingsDialog::SelectLaw(bool minus6dB) {
  if (minus6dB) {
    minus6dBLawButton_->Check();
  } else {
    minus3dBLawButton_->Check();
  }
}

void FltkSettingsDialog::RunModal() {
  int sx, sy, sw, sh;
  Fl::screen_xywh(sx, sy, sw, sh);
  position(sx + (sw - w()) / 2, sy + (sh - h()) / 2);
  show();
  calibrationField_->take_focus();
  calibrationField_->SelectAll();
  while (shown() && !desktop_.EndRequested()) Fl::wait();
  if (shown()) hide();
}

void FltkSettingsDialog::OnCloseRequest(Fl_Widget*, void* self) {
  // FLTK also calls a window's callback for the Escape key; the dialog has
  // no cancel key.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<FltkSettingsDialog*>(self)->dialog_->OnCloseBox();
}
