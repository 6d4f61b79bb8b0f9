// The meter's Canvas on Windows: GDI drawing into an off-screen bitmap (a
// DIB section) that the meter window shows by copying it, and whose pixels
// can be read back.
//
// The pen, brush and font of the Canvas persist between operations, as the
// face painting expects; each operation selects GDI objects made from them.
// Everything is drawn by GDI itself: lines with MoveToEx/LineTo and a pen of
// the canvas's width and colour (wider than one pixel: a geometric pen with
// round ends and joins; one pixel: a plain pen, the end point included),
// polygons and ellipses with ::Polygon and ::Ellipse, filled with the brush
// and outlined with the pen centred on the edges (the ellipse's box right and
// bottom edges excluded), rectangles with FillRect, the clip as a clip
// region. Nothing is blended or antialiased but text, so a line drawn again
// in the background colour erases it exactly, and a lamp drawn again in
// another colour covers every pixel it had. Text is drawn opaque with
// TextOutA: its cell is filled with the brush colour, its top-left corner at
// the given point; sizes are points at 96 pixels per inch.
//
// The damage covers every pixel an operation may touch: a wide pen reaches
// about half its width and a pixel past a line's ends and outside an
// ellipse's box.
//
// The face looks as the Linux build's X11Canvas draws it on X11, but the
// two rasterisers pick their own pixels along the edges of lines and shapes:
// tests/face/gdi_match_test.cpp checks that needles, lamps, ticks and
// numerals stand within a pixel of each other.
#pragma once

#include <windows.h>

#include <vector>

#include "face/canvas.h"
#include "face/damage.h"

class GdiCanvas final : public Canvas {
 public:
  // The image starts black.
  GdiCanvas(int width, int height);
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }

  void Line(Point from, Point to) override;
  void Polygon(std::span<const Point> vertices) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void FillRect(Rect r) override;
  void WriteText(int x, int y, std::string_view text) override;
  void SetClipRect(Rect r) override;
  void RemoveClip() override;

  // The bounding box of everything drawn since the last call.
  Rect TakeDamage() { return damage_.Take(); }
  // Copies r of the image to the device context, at (r.left + dx, r.top + dy).
  void CopyTo(HDC target, Rect r, int dx, int dy) const;
  // The colour numbers of r's pixels, row by row (r is cut to the image).
  std::vector<ColourNumber> ReadPixels(Rect r) const;

 private:
  // Selects a pen made from Pen (or none) and a brush made from Brush (or
  // none); the objects are freed at the next selection.
  void Select(bool pen, bool brush);
  void AddDamage(Rect r) { damage_.Add(r, width_, height_, clipped_ ? &clip_ : nullptr); }

  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ firstBitmap_ = nullptr;
  uint32_t* bits_ = nullptr;  // top-down rows of 0x00RRGGBB
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  bool clipped_ = false;
  Rect clip_{};
  Damage damage_;
};
