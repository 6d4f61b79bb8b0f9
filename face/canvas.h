// The drawing surface of the meter window: a canvas whose pen, brush and
// font persist between drawing operations. Every operation draws with the
// attributes in force; a routine sets only the attributes it names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A colour number: red + 256 * green + 65536 * blue.
using ColourNumber = uint32_t;

constexpr ColourNumber RGBColor(uint32_t r, uint32_t g, uint32_t b) { return r + 256 * g + 65536 * b; }
constexpr uint32_t RedOf(ColourNumber c) { return c & 0xff; }
constexpr uint32_t GreenOf(ColourNumber c) { return (c >> 8) & 0xff; }
constexpr uint32_t BlueOf(ColourNumber c) { return (c >> 16) & 0xff; }

inline constexpr ColourNumber BlackColour = RGBColor(0, 0, 0);
inline constexpr ColourNumber WhiteColour = RGBColor(255, 255, 255);
inline constexpr ColourNumber RedColour = RGBColor(255, 0, 0);

// A point in client pixels: origin top-left, y downwards.
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle from (left, top) to (right, bottom), right and bottom excluded.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class PenStyle { Solid };

struct Pen {
  ColourNumber Color = BlackColour;
  int Width = 1;  // lines wider than one pixel have round ends
  PenStyle Style = PenStyle::Solid;
};

struct Brush {
  ColourNumber Color = WhiteColour;
};

// Named CanvasFont, not Font: X11's headers (which FLTK's fl_draw.H brings in)
// declare a global type Font, and both must be usable in one file.
struct CanvasFont {
  std::string Name = "MS Sans Serif";
  int Size = 8;  // points; 96 pixels per inch
  ColourNumber Color = BlackColour;
  bool Bold = false;
  // The text is drawn this many times as large as Size gives at 96 pixels
  // per inch (Size 10: 13 pixels, 26 at Scale 2), on a screen of that many
  // pixels to the 96-dpi pixel.
  int Scale = 1;
};

// The pixel height of a font size in points at 96 pixels per inch, rounded
// to nearest (8 points: 11 pixels, 10 points: 13), as every canvas sizes
// its text.
constexpr int FontPixels(int points) { return (points * 96 + 36) / 72; }

class Canvas {
 public:
  virtual ~Canvas() = default;

  // The persistent drawing state.
  ::Pen Pen;
  ::Brush Brush;
  CanvasFont Font;

  // A line of the pen's colour and width, without blending.
  virtual void Line(Point from, Point to) = 0;
  // A polygon filled with the brush and outlined with the pen.
  virtual void Polygon(std::span<const Point> vertices) = 0;
  // The ellipse inscribed in the box from (x1, y1) to (x2, y2), filled with
  // the brush and outlined with the pen.
  virtual void Ellipse(int x1, int y1, int x2, int y2) = 0;
  // Fills the rectangle with the brush.
  virtual void FillRect(Rect r) = 0;
  // Text in the font, its cell's top-left at (x, y), on the brush colour.
  virtual void WriteText(int x, int y, std::string_view text) = 0;
  // Restricts drawing to r until RemoveClip.
  virtual void SetClipRect(Rect r) = 0;
  virtual void RemoveClip() = 0;
};
