// The meter's Canvas over FLTK 1.3 on X11: it draws into an off-screen image
// (an X pixmap) that a window shows by copying it, and whose pixels can be
// read back.
//
// Lines, shapes and fills are X11 core drawing through a GC of the canvas's
// own (FLTK's shared drawing state is left alone), never blended or
// antialiased: a line drawn again in the background colour erases it
// exactly. Text goes through FLTK (Xft, smoothed). Lines wider than one
// pixel have round ends and round joins. Polygons and ellipses are filled
// with the brush and outlined with the pen (the outline centred on the edges,
// the ellipse's box right and bottom edges excluded). Text is drawn opaque:
// its cell (advance width x ascent + descent) is filled with the brush, its
// top-left corner at the given point; the face is looked up by name in the
// program's font table (font_table.h), and sizes are points at 96 pixels
// per inch (10 points: 13 pixels).
//
// How the meter window uses it:
//  - make one X11Canvas of the largest client size, 462 x 210, and keep it
//    for the life of the window: its pen, brush and font persist across
//    repaints, as the face painting expects;
//  - in the window's draw(): run the full repaint into the image, then
//    CopyToCurrent(the client area), then draw the child widgets;
//  - in the buffer cycle (outside draw()): draw the lamps and needles into
//    the image, then ShowChanges(window), which copies only the part of the
//    image drawn since the last copy (about 390 x 90 pixels per needle
//    update) straight onto the window. Copying only that part keeps the
//    X server's work per update small; nothing is sent to the window when
//    nothing was drawn.
// Use a plain Fl_Window, not an Fl_Double_Window: the image already is the
// back buffer, and ShowChanges writes to the window itself, which a double
// window's own back buffer would later overwrite with stale pixels.
// In a file that includes X11's headers (FL/x.H, or FL/fl_draw.H, which
// brings them in), include those last: they define macros such as None.
#pragma once

#include <FL/Enumerations.H>

#include <memory>
#include <string_view>
#include <vector>

#include "face/canvas.h"
#include "face/damage.h"
#include "platform/linux/fltk/font_table.h"

class Fl_Window;

// The colour numbers of r's pixels on the shown window, row by row, as the X
// server has them (r must lie within the window and on the screen).
std::vector<ColourNumber> ReadWindowPixels(Fl_Window& window, Rect r);

class X11Canvas final : public Canvas {
 public:
  // Opens the X display if FLTK has not yet done so (FLTK ends the program
  // with a message when there is none). The image starts black. Its text
  // takes its faces from the program's font table, which outlives it.
  X11Canvas(FltkFontTable& fonts, int width, int height);
  // With a font table of the canvas's own, for a program whose only text is
  // drawn on such canvases (they name the same faces in the same order, and
  // so agree on the numbers).
  X11Canvas(int width, int height);
  ~X11Canvas() override;
  X11Canvas(const X11Canvas&) = delete;
  X11Canvas& operator=(const X11Canvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The image, an Fl_Offscreen (X pixmap) for fl_copy_offscreen and the like.
  unsigned long Image() const { return image_; }

  void Line(Point from, Point to) override;
  void Polygon(std::span<const Point> vertices) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void FillRect(Rect r) override;
  void WriteText(int x, int y, std::string_view text) override;
  void SetClipRect(Rect r) override;
  void RemoveClip() override;

  // The bounding box of everything drawn since the last call (empty when
  // nothing was), within the image; the record starts afresh.
  Rect TakeDamage();

  // Inside a window's draw(): copies r of the image to the same place of the
  // window being drawn.
  void CopyToCurrent(Rect r) const;
  // Outside draw(): copies r of the image onto the window's client area at
  // once. Does nothing while the window is not shown.
  void CopyToWindow(Fl_Window& window, Rect r) const;
  // CopyToWindow(window, TakeDamage()): shows what was drawn since the last
  // ShowChanges or TakeDamage (after a full repaint, the whole face once).
  void ShowChanges(Fl_Window& window);

  // The colour numbers of r's pixels, row by row (r is cut to the image).
  std::vector<ColourNumber> ReadPixels(Rect r) const;

 private:
  void AddDamage(Rect r);
  void UseColour(ColourNumber c) const;
  void UsePen() const;
  X11Canvas(FltkFontTable* fonts, int width, int height);

  std::unique_ptr<FltkFontTable> ownFonts_;
  FltkFontTable& fonts_;
  int width_;
  int height_;
  unsigned long image_ = 0;  // the X pixmap
  void* gc_ = nullptr;       // the X GC that draws into the image
  void* copy_gc_ = nullptr;  // an X GC for copies to windows
  bool clipped_ = false;
  Rect clip_{};
  Damage damage_;
};
