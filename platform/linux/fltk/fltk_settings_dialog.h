// The settings dialog in FLTK: the program's version and credits, the
// calibration field, the M-S law, the strip and on-top switches, OK and
// "Exit program", placed from the layout table. Created hidden at start,
// shown modally, never destroyed before the end. It forwards its buttons
// and close box to SettingsDialog (meter/settings_dialog.h).
#pragma once

#include <FL/Fl_Double_Window.H>

#include "meter/settings_dialog.h"
#include "platform/linux/fltk/controls.h"

class FltkDesktop;
class ProgramImages;

class FltkSettingsDialog final : public Fl_Double_Window, public SettingsDialogView {
 public:
  // The desktop tells the modal loop when the program is to end. The text
  // takes its faces from the program's font table, the icon is the
  // program's; both outlive the dialog.
  FltkSettingsDialog(const FltkDesktop& desktop, FltkFontTable& fonts, ProgramImages& images);

  // The behaviour the buttons go to; set once, before the dialog is shown.
  void Attach(SettingsDialog& dialog) { dialog_ = &dialog; }

  // SettingsDialogView.
  void SetVersionText(std::string_view text) override { versionLabel_->SetCaption(text); }
  std::string CalibrationFieldText() const override { return calibrationField_->value(); }
  void SetCalibrationFieldText(std::string_view text) override;
  void SetCalibrationFieldColour(FieldColour colour) override;
  void SetHeadroomText(std::string_view text) override { headroomLabel_->SetCaption(text); }
  bool AlwaysOnTopTicked() const override { return alwaysOnTopBox_->Checked(); }
  void SetAlwaysOnTopTicked(bool ticked) override { alwaysOnTopBox_->value(ticked); }
  bool ShowStripTicked() const override { return showStripBox_->Checked(); }
  void SetShowStripTicked(bool ticked) override { showStripBox_->value(ticked); }
  bool Minus6dBLawSelected() const override { return minus6dBLawButton_->Checked(); }
  void SelectLaw(bool minus6dB) override;
  void RunModal() override;
  void Hide() override { hide(); }
  bool Shown() override { return shown() != 0; }

 private:
  static void OnCloseRequest(Fl_Widget* w, void*);

  const FltkDesktop& desktop_;
  SettingsDialog* dialog_ = nullptr;

  BevelPanel* aboutPanel_;
  IconImage* iconImage_;
  TextLabel* versionLabel_;
  TextLabel* creditLabel_;
  TextLabel* contactLabel_;
  BevelPanel* settingsPanel_;
  TextLabel* calibrationCaption_;
  TextLabel* referenceCaption_;
  EditField* calibrationField_;
  TextLabel* dBCaption_;
  TextLabel* exampleCaption_;
  TextLabel* headroomCaption_;
  TextLabel* headroomLabel_;
  CheckBox* alwaysOnTopBox_;
  GroupFrame* msLawGroup_;
  RadioButton* minus6dBLawButton_;
  RadioButton* minus3dBLawButton_;
  CheckBox* showStripBox_;
  PushButton* okButton_;
  PushButton* exitProgramButton_;
};
