// One fixed sequence of drawing steps on the meter face, as the meter takes
// them: a full repaint, the overload lamps dark and lit with the outline
// widths the meter leaves in force (2 after a repaint, 3 after the needles),
// needle updates whose erased needles cross ticks, the numerals and frame
// redrawn after the settings dialog's OK, and a few drawings with a
// one-pixel pen and with the clip (lines in every direction, widths 1 to 3)
// that the canvas must draw alike too.
//
// Then needles and lamps drawn on their own, to measure their geometry.
//
// Shared by the two programs that draw it: the Linux test on X11
// (gdi_match_test.cpp) and the Windows program on GDI
// (face_steps_gdi.cpp), so that both always draw the same.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

#include "face/meter_face.h"
#include "resources/layouts.h"

// The meter's canvas is its client area; PaintFace gets the window's outer
// size, as the meter passes it.
inline constexpr int FaceStepsCanvasWidth = MeterWindowLayout.Width;    // 458
inline constexpr int FaceStepsCanvasHeight = MeterWindowLayout.Height;  // 206

struct FaceStep {
  const char* what;
  void (*draw)(Canvas& canvas, FaceState& face);
};

namespace face_steps {

inline void Repaint(Canvas& c, FaceState& f) { PaintFace(c, f, MeterWidth, MeterHeightWithStrip); }

inline void Lamps(Canvas& c, FaceState& f, bool left, bool right) {
  DrawOverloadLamp(c, f, LeftLampX, left);
  DrawOverloadLamp(c, f, RightLampX, right);
}

// Lines from a centre to 24 points around it, widths 1, 2, 3 in turn, in
// white, then the same again in black with a clip rectangle that cuts
// through them.
inline void LineFan(Canvas& c) {
  const Point centre{230, 80};
  c.Pen.Color = WhiteColour;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      c.Pen.Color = BlackColour;
      c.SetClipRect(Rect{200, 55, 262, 103});
    }
    for (int i = 0; i < 24; ++i) {
      const double a = i * std::numbers::pi / 12 + 0.1;
      c.Pen.Width = 1 + i % 3;
      c.Line(centre, Point{centre.x + static_cast<int>(std::lround(52 * std::cos(a))),
                           centre.y + static_cast<int>(std::lround(48 * std::sin(a)))});
    }
  }
  c.RemoveClip();
}

}  // namespace face_steps

// Needles measured on their own: the ends of the scale, every tick, the
// middle, and readings between.
inline constexpr std::array<int, 20> NeedleReadings{1,   2,   12,  25,  40,  56,  70,  89,  100, 110,
                                                    128, 130, 150, 170, 190, 204, 220, 237, 250, 255};

// Both needles at the reading, whole: the needles' pen, white, from the
// pivots to the tips, on a black canvas and nothing else. (DrawNeedles cuts
// them at the frame's inner edge; the steps compare that.)
inline void DrawNeedlesAlone(Canvas& c, int reading) {
  c.Brush.Color = BlackColour;
  c.FillRect(Rect{0, 0, FaceStepsCanvasWidth, FaceStepsCanvasHeight});
  c.Pen.Width = 3;
  c.Pen.Color = WhiteColour;
  const double a = DialAngle(reading);
  c.Line(LeftPivot, DialPoint(a, NeedleRadius, LeftPivot));
  c.Line(RightPivot, DialPoint(a, NeedleRadius, RightPivot));
}

// Lamps measured on their own: both lamps on a white canvas, so that their
// black outline shows, with each outline width the meter may leave in force
// (1 is the pen's width before anything has set it).
struct LampAlone {
  int outlineWidth;
  bool lit;
};
inline constexpr std::array<LampAlone, 6> LampsAlone{
    {{1, true}, {2, true}, {3, true}, {1, false}, {2, false}, {3, false}}};

inline void DrawLampsAlone(Canvas& c, LampAlone lamp) {
  c.Brush.Color = WhiteColour;
  c.FillRect(Rect{0, 0, FaceStepsCanvasWidth, FaceStepsCanvasHeight});
  c.Pen.Width = lamp.outlineWidth;
  DrawOverloadLamp(c, LeftLampX, lamp.lit);
  DrawOverloadLamp(c, RightLampX, lamp.lit);
}

inline const std::array FaceSteps{
    FaceStep{"full repaint", [](Canvas& c, FaceState& f) { face_steps::Repaint(c, f); }},
    FaceStep{"lamps dark, outline 2", [](Canvas& c, FaceState& f) { face_steps::Lamps(c, f, false, false); }},
    FaceStep{"lamps lit, outline 2", [](Canvas& c, FaceState& f) { face_steps::Lamps(c, f, true, true); }},
    FaceStep{"needles at 1 and 1", [](Canvas& c, FaceState& f) { DrawNeedles(c, f, 1, 1); }},
    FaceStep{"needles at 128 and 237", [](Canvas& c, FaceState& f) { DrawNeedles(c, f, 128, 237); }},
    FaceStep{"needles at 255 and 255", [](Canvas& c, FaceState& f) { DrawNeedles(c, f, 255, 255); }},
    FaceStep{"lamps lit, outline 3", [](Canvas& c, FaceState& f) { face_steps::Lamps(c, f, true, true); }},
    FaceStep{"needles at 237 and 1", [](Canvas& c, FaceState& f) { DrawNeedles(c, f, 237, 1); }},
    FaceStep{"lamps dark, outline 3", [](Canvas& c, FaceState& f) { face_steps::Lamps(c, f, false, false); }},
    FaceStep{"needles at 56 and 170", [](Canvas& c, FaceState& f) { DrawNeedles(c, f, 56, 170); }},
    FaceStep{"needles at 89 and 204", [](Canvas& c, FaceState& f) { DrawNeedles(c, f, 89, 204); }},
    FaceStep{"numerals and frame after OK", [](Canvas& c, FaceState& f) { RedrawNumeralsAndBezel(c, f); }},
    FaceStep{"needles at 1 and 128", [](Canvas& c, FaceState& f) { DrawNeedles(c, f, 1, 128); }},
    FaceStep{"left lamp lit, right dark", [](Canvas& c, FaceState& f) { face_steps::Lamps(c, f, true, false); }},
    FaceStep{"full repaint again", [](Canvas& c, FaceState& f) { face_steps::Repaint(c, f); }},
    FaceStep{"lamps lit and frame, one-pixel pen",
             [](Canvas& c, FaceState& f) {
               c.Pen.Width = 1;
               face_steps::Lamps(c, f, true, true);
               DrawBezel(c);
             }},
    FaceStep{"lines of widths 1 to 3, clipped in part", [](Canvas& c, FaceState&) { face_steps::LineFan(c); }},
};
