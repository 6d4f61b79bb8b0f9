// The settings dialog: the program's version and credits, the calibration
// field that the meter reads at every buffer, the M-S law, the strip and
// on-top switches, OK and "Exit program". Created hidden at start, shown
// modally by a right press on the meter, never destroyed before the end.
#pragma once

#include <FL/Fl_Double_Window.H>

#include "platform/linux/fltk/controls.h"

enum class ModalResult { mrNone, mrOk, mrCancel };

class TForm2 : public Fl_Double_Window {
 public:
  TForm2();

  TPanel* Panel1;
  TImage* Image1;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TPanel* Panel2;
  TLabel* Label9;
  TLabel* Label5;
  TEdit* Edit1;
  TLabel* Label7;
  TLabel* Label6;
  TLabel* Label13;
  TLabel* Label14;
  TCheckBox* CheckBox2;
  TGroupBox* GroupBox1;
  TRadioButton* RadioButton3;
  TRadioButton* RadioButton4;
  TCheckBox* CheckBox1;
  TButton* Button1;
  TButton* Button2;

  // Shows the dialog centred on the screen and runs its own loop until it
  // closes; buffers and repaints of the meter go on meanwhile. The meter
  // window takes no input while it runs.
  ModalResult ShowModal();

  void Button1Click();  // "OK"
  void Button2Click();  // "Exit program"

 private:
  // The close box: closes without OK. Escape does nothing.
  static void OnCloseRequest(Fl_Widget* w, void*);
  void Close(ModalResult result);

  ModalResult ModalResult_ = ModalResult::mrNone;
};

extern TForm2* Form2;

// Fills the dialog from the settings, shows it, and on OK applies the
// choices to the meter and stores them; on any other close puts the stored
// calibration back into the field.
void OpenSettingsDialog();
