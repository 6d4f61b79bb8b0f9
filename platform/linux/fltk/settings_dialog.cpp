/*
 * Builds the settings dialog from the Form2 layout table, runs it with a modal loop of its own,
 * and moves values between its controls and the program's settings. OpenSettingsDialog fills the
 * controls, then calls ShowModal. On mrOk it copies the controls back, resizes the meter's strip,
 * redraws its numerals and stores the settings. ShowModal's loop also ends once the application is
 * terminated, which is what "Exit program" asks for.
 */
#include "platform/linux/fltk/settings_dialog.h"

#include <FL/Fl.H>

#include "face/meter_face.h"
#include "platform/linux/fltk/application.h"
#include "meter/settings_store.h"
#include "platform/linux/fltk/meter_window.h"

TForm2* Form2 = nullptr;

namespace {

Placement At(std::string_view name) { return Place(Form2Controls, Form2Layout, name); }

}  // namespace

TForm2::TForm2() : Fl_Double_Window(Form2Layout.Width, Form2Layout.Height) {
  copy_label(std::string(Form2Layout.Caption).c_str());
  color(ToFlColor(Form2Layout.Colour));
  callback(OnCloseRequest);

  // Children in tab order; labels and the image take no focus.
  Panel1 = new TPanel(At("Panel1"));
  Image1 = new TImage(At("Image1"));
  Label1 = new TLabel(At("Label1"));
  Label2 = new TLabel(At("Label2"));
  Label3 = new TLabel(At("Label3"));
  // Ending each group here makes the widgets created next children of the window or of Panel2
  // rather than of Panel1; GroupBox1 and Panel2 are closed the same way.
  Panel1->end();

  Panel2 = new TPanel(At("Panel2"));
  Label9 = new TLabel(At("Label9"));
  Label5 = new TLabel(At("Label5"));
  Edit1 = new TEdit(At("Edit1"));
  Label7 = new TLabel(At("Label7"));
  Label6 = new TLabel(At("Label6"));
  Label13 = new TLabel(At("Label13"));
  Label14 = new TLabel(At("Label14"));
  CheckBox2 = new TCheckBox(At("CheckBox2"));
  GroupBox1 = new TGroupBox(At("GroupBox1"));
  RadioButton3 = new TRadioButton(At("RadioButton3"));
  RadioButton4 = new TRadioButton(At("RadioButton4"));
  GroupBox1->end();
  CheckBox1 = new TCheckBox(At("CheckBox1"));
  Panel2->end();

  Button1 = new TButton(At("Button1"));
  Button1->callback([](Fl_Widget*, void*) { Form2->Button1Click(); });
  Button2 = new TButton(At("Button2"));
  Button2->callback([](Fl_Widget*, void*) { Form2->Button2Click(); });
  end();

  resizable(nullptr);
  set_modal();
}

ModalResult TForm2::ShowModal() {
  // Reset at each run, so that a result from an earlier showing is never reported again.
  ModalResult_ = ModalResult::mrNone;
  int sx, sy, sw, sh;
  Fl::screen_xywh(sx, sy, sw, sh);
  position(sx + (sw - w()) / 2, sy + (sh - h()) / 2);
  show();
  Edit1->take_focus();
  Edit1->SelectAll();
  while (shown() && !Application.Terminated) Fl::wait();
  // Only reached after termination: the dialog still up is taken down as a cancel.
  if (shown()) Close(ModalResult::mrCancel);
  // The meter's Close hides the dialog directly, leaving mrNone; that counts as a cancel.
  return ModalResult_ == ModalResult::mrNone ? ModalResult::mrCancel : ModalResult_;
}

void TForm2::Close(ModalResult result) {
  ModalResult_ = result;
  hide();
}

void TForm2::OnCloseRequest(Fl_Widget* w, void*) {
  // FLTK also calls a window's callback for the Escape key; the dialog has
  // no cancel key.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<TForm2*>(w)->Close(ModalResult::mrCancel);
}

void TForm2::Button1Click() { Close(ModalResult::mrOk); }

void TForm2::Button2Click() { Application.Terminate(); }

void OpenSettingsDialog() {
  Form2->Label1->SetCaption(VersionText);
  Form2->Edit1->value(CalibrationText.c_str());
  Form2->CheckBox1->value(ShowMSFlag);
  Form2->CheckBox2->value(OnTopFlag);
  if (MsixFlag) {
    Form2->RadioButton3->Check();
  } else {
    Form2->RadioButton4->Check();
  }

  if (Form2->ShowModal() == ModalResult::mrOk) {
    CalibrationText = Form2->Edit1->value();
    OnTopFlag = Form2->CheckBox2->Checked();
    ShowMSFlag = Form2->CheckBox1->Checked();
    // The strip is resized before the numerals are redrawn, so that the redraw uses the window's
    // new height.
    Form1->SetStripShown(ShowMSFlag);
    MsixFlag = Form2->RadioButton3->Checked();
    Form1->RedrawNumeralsAndBezel();
    SaveDialogSettings();
  } else {
    // The field may hold an edit that was not accepted; the stored calibration stays the one the
    // meter reads.
    Form2->Edit1->value(CalibrationText.c_str());
  }
  // Runs on either result, so that the on-top state matches OnTopFlag whether or not it changed.
  Form1->ApplyTopmost();
}
