// The settings dialog in FLTK: the program's version and credits, the
// calibration field, the M-S law, the strip and on-top switches, OK and
// "Exit program", made from the layout table. Created hidden at start,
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
  // Every control's place, size and font is the layout's times the
  // screen's scale.
  FltkSettingsDialog(const FltkDesktop& desktop, FltkFontTable& fonts, ProgramImages& images, int scale);

  // The behaviour the buttons go to; set once, before the dialog is shown.
  void Attach(SettingsDialog& dialog) { dialog_ = &dialog; }

  // SettingsDialogView.
  void SetVersionText(std::string_view text) override { controls_.Get<DialogControl::versionLabel>().SetCaption(text); }
  std::string CalibrationFieldText() const override { return controls_.Get<DialogControl::calibrationField>().value(); }
  void SetCalibrationFieldText(std::string_view text) override;
  void SetCalibrationFieldColour(FieldColour colour) override;
  void SetHeadroomText(std::string_view text) override { controls_.Get<DialogControl::headroomLabel>().SetCaption(text); }
  bool AlwaysOnTopTicked() const override { return controls_.Get<DialogControl::alwaysOnTopBox>().Checked(); }
  void SetAlwaysOnTopTicked(bool ticked) override { controls_.Get<DialogControl::alwaysOnTopBox>().value(ticked); }
  bool ShowStripTicked() const override { return controls_.Get<DialogControl::showStripBox>().Checked(); }
  void SetShowStripTicked(bool ticked) override { controls_.Get<DialogControl::showStripBox>().value(ticked); }
  bool Minus6dBLawSelected() const override { return controls_.Get<DialogControl::minus6dBLawButton>().Checked(); }
  void SelectLaw(bool minus6dB) override;
  void RunModal() override;
  void Hide() override { hide(); }
  bool Shown() override { return shown() != 0; }

 private:
  static void OnCloseRequest(Fl_Widget* w, void*);

  const FltkDesktop& desktop_;
  SettingsDialog* dialog_ = nullptr;
  // Every control of the layout, made from its table.
  LaidOutControls<SettingsDialogControls> controls_;
};
