#include "platform/linux/fltk/meter_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/fltk/image_canvas.h"
#include "platform/linux/fltk/settings_dialog.h"
#include "platform/linux/fltk/application.h"
#include "platform/linux/fltk/images.h"
#include "platform/linux/fltk/message_box.h"
#include "meter/settings_store.h"

// After the dialog's declaration: fl_draw.H brings in Xlib, whose macros
// Button1 and Button2 would otherwise replace the dialog's button names.
#include <FL/Fl.H>
#include <FL/fl_draw.H>

bool MSMode = false;
bool Dragging = false;
ScreenPoint DragOffset;

TForm1* Form1 = nullptr;

// The client area: everything inside the inner border. Its coordinates are
// the client coordinates the face is drawn in.
class TClientArea : public Fl_Window {
 public:
  TClientArea(TForm1& form, int x, int y, int w, int h) : Fl_Window(x, y, w, h), form_(form) {
    box(FL_NO_BOX);
  }

 protected:
  void draw() override {
    if (!(damage() & ~FL_DAMAGE_CHILD)) {
      draw_children();  // only the strip's labels or switch changed
      return;
    }
    // A full repaint, also for an expose of a part of the window: the image
    // is then copied whole, so that window and image never disagree.
    fl_push_no_clip();
    form_.FormPaint();
    form_.Canvas_->TakeDamage();
    form_.Canvas_->CopyToCurrent({0, 0, w(), h()});
    draw_children();
    fl_pop_clip();
  }

  int handle(int event) override {
    switch (event) {
      case FL_PUSH:
        // Presses on the strip's labels and switch go to them alone.
        pressOnControl_ = ControlUnderMouse();
        if (pressOnControl_) {
          Fl_Window::handle(event);
          return 1;
        }
        // A second click in quick succession is a double click (and a
        // fourth, and so on).
        if (Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() % 2 == 1) form_.FormDblClick();
        form_.FormMouseDown(Fl::event_button());
        return 1;
      case FL_DRAG:
      case FL_MOVE:
        if (!pressOnControl_) form_.FormMouseMove();
        return Fl_Window::handle(event) || event == FL_DRAG;
      case FL_RELEASE:
        if (pressOnControl_) {
          Fl_Window::handle(event);
        } else {
          // FLTK folds a movement that comes just before the release into
          // the release; the window still follows it.
          form_.FormMouseMove();
          form_.FormMouseUp(Fl::event_button());
        }
        pressOnControl_ = false;
        return 1;
      default:
        return Fl_Window::handle(event);
    }
  }

 private:
  bool ControlUnderMouse() const {
    for (int i = 0; i < children(); ++i) {
      const Fl_Widget* c = child(i);
      if (c->visible() && Fl::event_inside(c)) return true;
    }
    return false;
  }

  TForm1& form_;
  bool pressOnControl_ = false;
};

namespace {

Placement At(std::string_view name) { return Place(Form1Controls, Form1Layout, name); }

}  // namespace

TForm1::TForm1(WaveInInterface& waveIn) : Fl_Window(MeterWidth, MeterHeightWithStrip) {
  Capture.Host = this;
  Capture.WaveIn = &waveIn;
  Capture.MSMode = &MSMode;
  Capture.MsixFlag = &MsixFlag;

  border(0);
  color(ToFlColor(MeterBorderColour));
  callback(OnCloseRequest);
  Fl::event_dispatch(DispatchEvent);
  copy_label(std::string(ApplicationTitle).c_str());

  ClientArea_ = new TClientArea(*this, MeterBorder, MeterBorder, Form1Layout.Width,
                                Form1Layout.Height);
  Label2 = new TLabel(At("Label2"));
  MSbutton = new TSpeedButton(At("MSbutton"), SwitchGlyph());
  MSbutton->callback([](Fl_Widget*, void*) { Form1->MSButtonClick(); });
  Label3 = new TLabel(At("Label3"));
  ClientArea_->end();
  ClientArea_->resizable(nullptr);
  end();
  resizable(nullptr);

  Canvas_ = std::make_unique<ImageCanvas>(Form1Layout.Width, Form1Layout.Height);
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  LoadSettings();
  SetStripShown(ShowMSFlag);
  Capture.LeftLevel = 0;
  Capture.RightLevel = 0;
  OpenWaveInput(Capture);
}

void TForm1::ShowMeter() {
  // Asked for where it will be moved at its first activation, so that it
  // does not first appear elsewhere.
  position(SavedLeft, SavedTop);
  show();
  KeepTaskbarEntry(*this);
  SetStayOnTop(*this, true);  // created on top; the first paint applies the setting
  SetFullOpacity(*this);
  // The first activation follows the first paint.
  while (shown() && !Painted_) Fl::wait();
  if (shown()) FormActivate();
}

void TForm1::FormActivate() {
  // As stored, without a check against the screen: a window manager that
  // kept the new window on the screen does not keep it there now.
  MoveWindowTo(*this, SavedLeft, SavedTop);
  size(MeterWidth, h());
}

void TForm1::FormPaint() {
  Painted_ = true;
  ApplyTopmost();
  if (Form2) Form2->Edit1->value(CalibrationText.c_str());
  PaintFace(*Canvas_, Face_, w(), h());
}

void TForm1::draw() {
  // Only the inner border is the window's own; the client area draws the rest.
  fl_color(color());
  fl_rectf(0, 0, w(), MeterBorder);
  fl_rectf(0, h() - MeterBorder, w(), MeterBorder);
  fl_rectf(0, 0, MeterBorder, h());
  fl_rectf(w() - MeterBorder, 0, MeterBorder, h());
  draw_children();
}

void TForm1::ApplyTopmost() { SetStayOnTop(*this, OnTopFlag); }

void TForm1::FormMouseDown(int button) {
  if (button == FL_LEFT_MOUSE) {
    Dragging = true;
    const ScreenPoint p = CursorPos();
    DragOffset = {p.x - x(), p.y - y()};
  }
  if (button == FL_RIGHT_MOUSE) OpenSettingsDialog();
}

void TForm1::FormMouseMove() {
  if (!Dragging) return;
  const ScreenPoint p = CursorPos();
  resize(p.x - DragOffset.x, p.y - DragOffset.y, w(), h());
}

void TForm1::FormMouseUp(int button) {
  if (button == FL_LEFT_MOUSE) Dragging = false;
}

void TForm1::FormDblClick() {
  ShowMSFlag = !ShowMSFlag;
  SetStripShown(ShowMSFlag);
}

void TForm1::SetStripShown(bool shown) {
  const int height = shown ? MeterHeightWithStrip : MeterHeightWithoutStrip;
  if (height == h()) return;
  resize(x(), y(), w(), height);
  ClientArea_->resize(MeterBorder, MeterBorder, w() - 2 * MeterBorder, height - 2 * MeterBorder);
}

void TForm1::MSButtonClick() {
  if (MSMode) {
    MSMode = false;
    Label2->SetCaption("A");
    Label3->SetCaption("B");
  } else {
    MSMode = true;
    Label2->SetCaption("M");
    Label3->SetCaption("S");
  }
  redraw();
  ClientArea_->redraw();
  Fl::flush();
}

void TForm1::RedrawNumeralsAndBezel() {
  ::RedrawNumeralsAndBezel(*Canvas_, Face_);
  Canvas_->ShowChanges(*ClientArea_);
}

void TForm1::FormCloseQuery(bool& CanClose) { ::FormCloseQuery(Capture, CanClose); }

void TForm1::FormClose() { SaveWindowPosition(x(), y()); }

void TForm1::Close() {
  if (Closed_) return;  // a request arriving while the granted close completes
  bool CanClose = true;
  FormCloseQuery(CanClose);
  if (!CanClose) return;
  Closed_ = true;
  // An open settings dialog closes without OK, and a message box that is
  // up as with its OK; their loops end once this returns.
  if (Form2 && Form2->shown()) Form2->hide();
  EndMessageBoxes();
  FormClose();
  hide();
}

int TForm1::DispatchEvent(int event, Fl_Window* window) {
  // FLTK drops a close request for any window but the modal one while a
  // modal window is up; the meter answers every close request, also while
  // its settings dialog or a message box is open.
  if (event == FL_CLOSE && window != nullptr && window == Form1) {
    Form1->Close();
    return 1;
  }
  return Fl::handle_(event, window);
}

void TForm1::OnCloseRequest(Fl_Widget*, void*) {
  // FLTK also calls a window's callback for the Escape key; it closes nothing here.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  Form1->Close();
}

// ---- what the buffer cycle asks -------------------------------------------------

std::string TForm1::CalibrationFieldText() { return Form2->Edit1->value(); }

void TForm1::SetCalibrationFieldColour(FieldColour colour) {
  Form2->Edit1->SetColour(colour == FieldColour::Red ? clRed : clWindow);
}

void TForm1::SetHeadroomCaption(std::string_view caption) { Form2->Label14->SetCaption(caption); }

void TForm1::DrawOverloadLamp(int x, bool lit) {
  ::DrawOverloadLamp(*Canvas_, Face_, x, lit);
  Canvas_->ShowChanges(*ClientArea_);
}

void TForm1::SetPenStyleSolid() { Canvas_->Pen.Style = PenStyle::Solid; }

void TForm1::DrawNeedles(MeterReading left, MeterReading right) {
  ::DrawNeedles(*Canvas_, Face_, left, right);
  Canvas_->ShowChanges(*ClientArea_);
}

void TForm1::ShowErrorBox(std::string_view text, std::string_view caption) {
  ShowMessageBox(caption, text);
}

void TForm1::EndProgram(int status) {
  std::fflush(nullptr);
  _exit(status);
}
