// The cost of the meter's drawing, 80 needle updates a second: one update
// (erase, ticks, draw, for both dials) and a full repaint, into the
// off-screen image alone and shown on a real window (the copy included).
// Each iteration ends with a round trip to the X server (XSync), so the
// real time includes the server's drawing; the CPU time is this process's.
// Needs an X server (bench/run-benchmarks.sh starts one when DISPLAY is unset).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "face/meter_face.h"
#include "platform/linux/fltk/x11_canvas.h"

// X11's headers last: they define macros such as None.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace {

constexpr int ClientWidth = 462;
constexpr int ClientHeight = 210;

// Readings as programme material gives them: rises, then falls of one unit a
// buffer, on both dials differently.
int Reading(int i, int phase) {
  const int t = (i + phase) % 200;
  return t < 20 ? 60 + 9 * t : 255 - (t - 20);
}

class BareWindow : public Fl_Window {
 public:
  BareWindow() : Fl_Window(30, 30, ClientWidth, ClientHeight) { border(0); }
  void draw() override {}
};

// The window shown and mapped, or null for the off-screen case.
struct Target {
  explicit Target(bool onWindow) {
    if (!onWindow) return;
    window = std::make_unique<BareWindow>();
    window->show();
    for (int i = 0; i < 100 && !window->visible(); ++i) Fl::wait(0.02);
    Fl::wait(0.1);
  }
  std::unique_ptr<BareWindow> window;
};

void BM_NeedleUpdate(benchmark::State& state) {
  const bool onWindow = state.range(0) != 0;
  X11Canvas canvas(ClientWidth, ClientHeight);
  FaceState tips;
  Target target(onWindow);
  PaintFace(canvas, tips, ClientWidth, ClientHeight);
  if (target.window) canvas.ShowChanges(*target.window);
  canvas.TakeDamage();
  XSync(fl_display, False);
  int i = 0;
  for (auto _ : state) {
    DrawNeedles(canvas, tips, Reading(i, 0), Reading(i, 70));
    if (target.window) canvas.ShowChanges(*target.window);
    XSync(fl_display, False);
    ++i;
  }
  state.SetLabel(onWindow ? "shown on a window" : "off-screen");
}
BENCHMARK(BM_NeedleUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with the two lamps drawn first, as the buffer cycle does while
// the overload hold redraws them.
void BM_NeedleUpdateWithLamps(benchmark::State& state) {
  const bool onWindow = state.range(0) != 0;
  X11Canvas canvas(ClientWidth, ClientHeight);
  FaceState tips;
  Target target(onWindow);
  PaintFace(canvas, tips, ClientWidth, ClientHeight);
  if (target.window) canvas.ShowChanges(*target.window);
  XSync(fl_display, False);
  int i = 0;
  for (auto _ : state) {
    DrawOverloadLamp(canvas, LeftLampX, i % 2 == 0);
    DrawOverloadLamp(canvas, RightLampX, i % 3 == 0);
    DrawNeedles(canvas, tips, Reading(i, 0), Reading(i, 70));
    if (target.window) canvas.ShowChanges(*target.window);
    XSync(fl_display, False);
    ++i;
  }
  state.SetLabel(onWindow ? "shown on a window" : "off-screen");
}
BENCHMARK(BM_NeedleUpdateWithLamps)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FullRepaint(benchmark::State& state) {
  const bool onWindow = state.range(0) != 0;
  X11Canvas canvas(ClientWidth, ClientHeight);
  FaceState tips;
  Target target(onWindow);
  PaintFace(canvas, tips, ClientWidth, ClientHeight);  // the font is opened once, here
  XSync(fl_display, False);
  for (auto _ : state) {
    PaintFace(canvas, tips, ClientWidth, ClientHeight);
    if (target.window) canvas.ShowChanges(*target.window);
    XSync(fl_display, False);
  }
  state.SetLabel(onWindow ? "shown on a window" : "off-screen");
}
BENCHMARK(BM_FullRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The copy alone: what a needle update adds to put its pixels on the window.
void BM_CopyNeedleAreaToWindow(benchmark::State& state) {
  X11Canvas canvas(ClientWidth, ClientHeight);
  FaceState tips;
  Target target(true);
  PaintFace(canvas, tips, ClientWidth, ClientHeight);
  canvas.TakeDamage();
  DrawNeedles(canvas, tips, 1, 255);
  const Rect area = canvas.TakeDamage();
  for (auto _ : state) {
    canvas.CopyToWindow(*target.window, area);
    XSync(fl_display, False);
  }
  state.SetLabel(std::to_string(area.right - area.left) + " x " + std::to_string(area.bottom - area.top));
}
BENCHMARK(BM_CopyNeedleAreaToWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A round trip to the X server with nothing drawn: the floor under the
// figures above.
void BM_RoundTrip(benchmark::State& state) {
  X11Canvas canvas(ClientWidth, ClientHeight);
  for (auto _ : state) XSync(fl_display, False);
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
