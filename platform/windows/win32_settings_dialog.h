// The settings dialog on Windows: a window with a dialog frame and a close
// box, standard controls (edit field, check boxes, radio buttons, a group
// box, push buttons, labels) at the layout's pixel places, the two panels'
// bevels and the program icon drawn on it. Created hidden at start, shown
// modally over the meter window, never destroyed before the end. It
// forwards its buttons and close box to SettingsDialog.
//
// Every place, size and font is the layout's times the scale of the
// monitor the dialog is on (face/scale.h): the meter window's at start,
// taken again when the dialog opens on, or is moved to, a monitor of
// another DPI.
#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <string>
#include <tuple>

#include "meter/settings_dialog.h"
#include "resources/layouts.h"

class Win32Desktop;

class Win32SettingsDialog final : public SettingsDialogView {
 public:
  Win32SettingsDialog(HINSTANCE instance, HWND owner, const Win32Desktop& desktop, int scale);
  ~Win32SettingsDialog() override;
  Win32SettingsDialog(const Win32SettingsDialog&) = delete;
  Win32SettingsDialog& operator=(const Win32SettingsDialog&) = delete;

  HWND Handle() const { return window_; }
  // The behaviour the buttons go to; set once, before the dialog is shown.
  void Attach(SettingsDialog& dialog) { dialog_ = &dialog; }

  // SettingsDialogView.
  void SetVersionText(std::string_view text) override { SetLabel(Control(DialogControl::versionLabel), text); }
  std::string CalibrationFieldText() const override;
  void SetCalibrationFieldText(std::string_view text) override;
  void SetCalibrationFieldColour(FieldColour colour) override;
  void SetHeadroomText(std::string_view text) override;
  bool AlwaysOnTopTicked() const override { return Checked(DialogControl::alwaysOnTopBox); }
  void SetAlwaysOnTopTicked(bool ticked) override { SetChecked(DialogControl::alwaysOnTopBox, ticked); }
  bool ShowStripTicked() const override { return Checked(DialogControl::showStripBox); }
  void SetShowStripTicked(bool ticked) override { SetChecked(DialogControl::showStripBox, ticked); }
  bool Minus6dBLawSelected() const override { return Checked(DialogControl::minus6dBLawButton); }
  void SelectLaw(bool minus6dB) override;
  void RunModal() override;
  void Hide() override { ShowWindow(window_, SW_HIDE); }
  bool Shown() override { return IsWindowVisible(window_) != FALSE; }

 private:
  template <typename Object>
  friend Object* WindowObject(HWND window, UINT message, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  // Places and sizes the window's client area and every control, and sets
  // the fonts, at the scale.
  void LayOut(int scale);
  HFONT FontFor(const FontSpec& font);
  HBRUSH BrushFor(ColourNumber colour);
  // A control made as a window of its own (panels and the icon are drawn
  // on the dialog and have none).
  HWND Control(DialogControl control) const { return controls_[Index(control)]; }
  bool Checked(DialogControl control) const;
  void SetChecked(DialogControl control, bool checked);
  // A label takes the size of its text.
  void SetLabel(HWND label, std::string_view text);

  HINSTANCE instance_;
  HWND owner_;
  const Win32Desktop& desktop_;
  SettingsDialog* dialog_ = nullptr;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  int scale_ = 1;
  std::array<HWND, SettingsDialogControls.size()> controls_{};
  std::map<HWND, ColourNumber> backgrounds_;  // the colour each control shows through
  std::map<std::tuple<std::string, int, bool>, HFONT> fonts_;
  std::map<ColourNumber, HBRUSH> brushes_;
  ColourNumber fieldColour_ = WindowColour;
  std::string headroomText_;  // what the headroom label was last set to
};
