// The meter window in FLTK: a borderless top-level window with the 2-pixel
// inner border (all sizes times the screen's scale), a client area that shows the face from an off-screen image,
// and the strip's channel labels and M/S switch. It forwards every event to
// MeterWindow (meter/meter_window.h) and draws nothing of its own but the
// border.
#pragma once

#include <FL/Fl_Window.H>

#include <memory>

#include "meter/meter_window.h"
#include "platform/linux/fltk/controls.h"

class X11Canvas;
class MeterClientArea;
class ProgramImages;

class FltkMeterWindow final : public Fl_Window, public MeterWindowView {
 public:
  // Its text takes its faces from the program's font table, and the switch
  // its glyph from the program's images; both outlive the window. It is
  // built and drawn at the screen's scale (face/scale.h).
  FltkMeterWindow(FltkFontTable& fonts, ProgramImages& images, int scale);
  ~FltkMeterWindow() override;

  // The behaviour the events go to; set once, before the window is shown.
  void Attach(MeterWindow& meter);

  // MeterWindowView.
  int Scale() const override { return scale_; }
  ScreenRect Bounds() const override { return {x(), y(), w(), h()}; }
  void SetBounds(const ScreenRect& bounds) override;
  void MoveTo(int left, int top) override;
  ScreenPoint CursorPos() const override;
  void SetStayOnTop(bool onTop) override;
  void SetChannelLabels(std::string_view left, std::string_view right) override;
  Canvas& FaceCanvas() override;
  void ShowFaceChanges() override;
  void RepaintNow() override;
  void ShowAt(int left, int top) override;
  void Hide() override { hide(); }

 protected:
  void draw() override;

 private:
  friend class MeterClientArea;
  static void OnCloseRequest(Fl_Widget*, void* self);
  static int DispatchEvent(int event, Fl_Window* window);

  const int scale_;
  const int border_;  // the inner border's width at the scale
  MeterWindow* meter_ = nullptr;
  MeterClientArea* clientArea_;
  // The strip's labels and switch, made from the layout table in the
  // client area.
  LaidOutControls<MeterWindowControls> controls_;
  std::unique_ptr<X11Canvas> canvas_;
  bool painted_ = false;
};
