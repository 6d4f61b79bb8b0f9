// The meter window's way of showing the face: the full repaint drawn into the
// image and copied in draw(), each needle update shown by copying only what
// it changed. Checked on a real window under the test X server.
#include <gtest/gtest.h>

#include <vector>

#include "face/meter_face.h"
#include "platform/linux/fltk/x11_canvas.h"

// X11's headers last: they define macros such as None.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace {

class FaceWindow : public Fl_Window {
 public:
  FaceWindow(X11Canvas& canvas, FaceState& tips) : Fl_Window(40, 40, 462, 210), canvas_(canvas), tips_(tips) {
    border(0);
  }
  void draw() override {
    PaintFace(canvas_, tips_, w(), h());
    canvas_.CopyToCurrent(Rect{0, 0, w(), h()});
    ++draws;
  }
  int draws = 0;

 private:
  X11Canvas& canvas_;
  FaceState& tips_;
};

TEST(WindowCopy, TheWindowShowsTheImageAfterEachNeedleUpdate) {
  X11Canvas canvas(462, 210);
  FaceState tips;
  FaceWindow window(canvas, tips);
  window.show();
  for (int i = 0; i < 100 && window.draws == 0; ++i) Fl::wait(0.05);
  ASSERT_GT(window.draws, 0) << "the window was never drawn";
  XSync(fl_display, False);
  const Rect all{0, 0, 462, 210};
  ASSERT_EQ(ReadWindowPixels(window, all), canvas.ReadPixels(all)) << "after the full repaint";

  const int readings[][2] = {{1, 255}, {237, 1}, {128, 129}, {255, 255}, {60, 200}};
  for (const auto& r : readings) {
    DrawOverloadLamp(canvas, LeftLampX, r[0] > 200);
    DrawOverloadLamp(canvas, RightLampX, r[1] > 200);
    DrawNeedles(canvas, tips, r[0], r[1]);
    canvas.ShowChanges(window);
    XSync(fl_display, False);
    EXPECT_EQ(ReadWindowPixels(window, all), canvas.ReadPixels(all)) << "needles at " << r[0] << ", " << r[1];
  }
  // Nothing drawn, nothing to show.
  EXPECT_EQ(canvas.TakeDamage(), Rect{});
  window.hide();
  Fl::wait(0);
}

}  // namespace
