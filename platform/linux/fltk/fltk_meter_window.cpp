#include "platform/linux/fltk/fltk_meter_window.h"

#include "platform/linux/fltk/x11_canvas.h"
#include "platform/linux/fltk/images.h"
#include "platform/linux/fltk/x11_desktop.h"

// After the controls: fl_draw.H brings in Xlib's macros.
#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace {

MouseButton ButtonOf(int fltkButton) {
  switch (fltkButton) {
    case FL_LEFT_MOUSE: return MouseButton::Left;
    case FL_RIGHT_MOUSE: return MouseButton::Right;
    default: return MouseButton::Middle;
  }
}

}  // namespace

// The client area: everything inside the inner border. Its coordinates are
// the client coordinates the face is drawn in.
class MeterClientArea : public Fl_Window {
 public:
  MeterClientArea(FltkMeterWindow& window, int x, int y, int w, int h) : Fl_Window(x, y, w, h), window_(window) {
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
    window_.painted_ = true;
    window_.meter_->Paint();
    window_.canvas_->TakeDamage();
    window_.canvas_->CopyToCurrent({0, 0, w(), h()});
    draw_children();
    fl_pop_clip();
  }

  int handle(int event) override {
    MeterWindow& meter = *window_.meter_;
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
        if (Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() % 2 == 1) meter.OnDoubleClick();
        meter.OnMouseDown(ButtonOf(Fl::event_button()));
        return 1;
      case FL_DRAG:
      case FL_MOVE:
        if (!pressOnControl_) meter.OnMouseMove();
        return Fl_Window::handle(event) || event == FL_DRAG;
      case FL_RELEASE:
        if (pressOnControl_) {
          Fl_Window::handle(event);
        } else {
          // FLTK folds a movement that comes just before the release into
          // the release; the window still follows it.
          meter.OnMouseMove();
          meter.OnMouseUp(ButtonOf(Fl::event_button()));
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

  FltkMeterWindow& window_;
  bool pressOnControl_ = false;
};

FltkMeterWindow::FltkMeterWindow(FltkFontTable& fonts, ProgramImages& images, int scale)
    : Fl_Window(MeterWidth * scale, MeterHeightWithStrip * scale),
      scale_(scale),
      border_(MeterBorder * scale),
      clientArea_(new MeterClientArea(*this, border_, border_, MeterWindowLayout.Width * scale,
                                      MeterWindowLayout.Height * scale)),
      controls_(*clientArea_, MeterWindowLayout, fonts, images, scale) {
  border(0);
  color(ToFlColor(MeterBorderColour));
  callback(OnCloseRequest, this);
  Fl::event_dispatch(DispatchEvent);
  copy_label(std::string(ApplicationTitle).c_str());

  controls_.Get<MeterControl::msSwitch>().callback(
      [](Fl_Widget*, void* self) { static_cast<FltkMeterWindow*>(self)->meter_->OnMsSwitchClick(); }, this);
  clientArea_->end();
  clientArea_->resizable(nullptr);
  end();
  resizable(nullptr);

  canvas_ = std::make_unique<X11Canvas>(fonts, MeterWindowLayout.Width * scale, MeterWindowLayout.Height * scale);
}

FltkMeterWindow::~FltkMeterWindow() { Fl::event_dispatch(nullptr); }

void FltkMeterWindow::Attach(MeterWindow& meter) { meter_ = &meter; }

void FltkMeterWindow::SetBounds(const ScreenRect& b) {
  resize(b.left, b.top, b.width, b.height);
  clientArea_->resize(border_, border_, b.width - 2 * border_, b.height - 2 * border_);
}

void FltkMeterWindow::MoveTo(int left, int top) { MoveWindowTo(*this, left, top); }

ScreenPoint FltkMeterWindow::CursorPos() const { return ::CursorPos(); }

void FltkMeterWindow::SetStayOnTop(bool onTop) { ::SetStayOnTop(*this, onTop); }

void FltkMeterWindow::SetChannelLabels(std::string_view left, std::string_view right) {
  controls_.Get<MeterControl::leftChannelLabel>().SetCaption(left);
  controls_.Get<MeterControl::rightChannelLabel>().SetCaption(right);
}

Canvas& FltkMeterWindow::FaceCanvas() { return *canvas_; }

void FltkMeterWindow::ShowFaceChanges() { canvas_->ShowChanges(*clientArea_); }

void FltkMeterWindow::RepaintNow() {
  redraw();
  clientArea_->redraw();
  Fl::flush();
}

void FltkMeterWindow::ShowAt(int left, int top) {
  // Asked for where it will be moved at its first activation, so that it
  // does not first appear elsewhere.
  position(left, top);
  show();
  KeepTaskbarEntry(*this);
  ::SetStayOnTop(*this, true);  // created on top; the first paint applies the setting
  SetFullOpacity(*this);
  // The first activation follows the first paint.
  while (shown() && !painted_) Fl::wait();
  if (shown()) meter_->OnFirstActivation();
}

void FltkMeterWindow::draw() {
  // Only the inner border is the window's own; the client area draws the rest.
  fl_color(color());
  fl_rectf(0, 0, w(), border_);
  fl_rectf(0, h() - border_, w(), border_);
  fl_rectf(0, 0, border_, h());
  fl_rectf(w() - border_, 0, border_, h());
  draw_children();
}

void FltkMeterWindow::OnCloseRequest(Fl_Widget*, void* self) {
  // FLTK also calls a window's callback for the Escape key; it closes nothing here.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<FltkMeterWindow*>(self)->meter_->Close();
}

int FltkMeterWindow::DispatchEvent(int event, Fl_Window* window) {
  // FLTK drops a close request for any window but the modal one while a
  // modal window is up; the meter answers every close request, also while
  // its settings dialog or a message box is open.
  if (event == FL_CLOSE) {
    if (auto* meterWindow = dynamic_cast<FltkMeterWindow*>(window)) {
      meterWindow->meter_->Close();
      return 1;
    }
  }
  return Fl::handle_(event, window);
}
