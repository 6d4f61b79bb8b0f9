#include "platform/windows/gdi_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

COLORREF Gdi(ColourNumber c) { return RGB(RedOf(c), GreenOf(c), BlueOf(c)); }

int FontPixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

// ---- X11's rasterisation, as spans --------------------------------------
//
// The Linux build draws the face with X11 core drawing, which the X server
// rasterises with its machine-independent code (mi, and fb for one-pixel
// lines and arcs); the face must come out the same pixels here. GDI's own
// pens pick other pixels: a one-pixel line breaks its half-way ties the
// other way (one line in six differs), a wide line with round ends covers
// about a fifth more pixels than X11's (a 2-pixel tick or frame outline is 3
// pixels across on the diagonals), and an ellipse's fill and outline are
// shaped differently (a lamp's outline is centred on the box's edge, not on
// its outermost pixels). So lines, polygon outlines and ellipses are computed
// here as X computes them, as horizontal spans of pixels, and the spans are
// filled with GDI (FillSpans); the clip region of the device context clips
// them as X's clip rectangle does, and X too clips without moving a pixel.
// Polygon fills and rectangles are GDI's own: they already pick X's pixels.
//
// The functions follow the X server's own: ThinLine its zero-width line
// (line bias 0, as Xvfb has it), WideSegment and LineDisc its wide line with
// round caps and joins (miWideSegment, miLineArcI), FillEllipse its filled
// arc (miFillEllipseI), WideCircle its wide circle (miFillWideEllipse) and
// ThinEllipse its zero-width arc (fb's arc over miZeroArcSetup).

struct Span {
  int x;
  int y;
  int width;
};

class SpanList {
 public:
  void Add(int x, int y, int width) {
    if (width > 0) spans_.push_back(Span{x, y, width});
  }
  void Pixel(int x, int y) { Add(x, y, 1); }
  std::vector<Span>& Spans() { return spans_; }

 private:
  std::vector<Span> spans_;
};

inline int CeilToInt(double v) { return static_cast<int>(std::ceil(v)); }

// A one-pixel line (X's width 0): Bresenham from a to b, a half-way tie
// stepping the minor axis at once (the X server's line bias 0); the end
// point included.
void ThinLine(SpanList& out, Point a, Point b) {
  int adx = b.x - a.x;
  int ady = b.y - a.y;
  const int sx = adx < 0 ? -1 : 1;
  const int sy = ady < 0 ? -1 : 1;
  adx = std::abs(adx);
  ady = std::abs(ady);
  const bool yMajor = adx < ady;
  const int len = yMajor ? ady : adx;
  const int e1 = 2 * (yMajor ? adx : ady);
  const int e3 = -2 * len;
  int e = -len;
  int x = a.x;
  int y = a.y;
  for (int n = len + 1; n > 0; --n) {
    out.Pixel(x, y);
    if (yMajor) y += sy; else x += sx;
    e += e1;
    if (e >= 0) {
      if (yMajor) x += sx; else y += sy;
      e += e3;
    }
  }
}

struct PolyEdge {
  int height = 0;
  int x = 0;
  int stepx = 0;
  int signdx = 0;
  int e = 0;
  int dy = 0;
  int dx = 0;
};

// An edge of slope dx/dy through (x0, y0) relative to (xi, yi), k being
// x0 * dy - y0 * dx (x0 enters only through k); returns its first scanline.
int BuildEdge(double y0, double k, int dx, int dy, int xi, int yi, bool left, PolyEdge& edge) {
  if (dy < 0) {
    dy = -dy;
    dx = -dx;
    k = -k;
  }
  const int y = CeilToInt(y0);
  const int xady = CeilToInt(k) + y * dx;
  const int x = xady <= 0 ? -(-xady / dy) - 1 : (xady - 1) / dy;
  int e = xady - x * dy;
  if (dx >= 0) {
    edge.signdx = 1;
    edge.stepx = dx / dy;
    edge.dx = dx % dy;
  } else {
    edge.signdx = -1;
    edge.stepx = -(-dx / dy);
    edge.dx = -dx % dy;
    e = dy - e + 1;
  }
  edge.dy = dy;
  edge.x = x + (left ? 1 : 0) + xi;
  edge.e = e - dy;
  return y + yi;
}

// Fills between chains of left and right edges from scanline y on.
void FillBetweenEdges(SpanList& out, int y, const PolyEdge* left, const PolyEdge* right, int leftCount,
                      int rightCount) {
  PolyEdge l, r;
  int leftHeight = 0;
  int rightHeight = 0;
  while ((leftCount || leftHeight) && (rightCount || rightHeight)) {
    if (!leftHeight && leftCount) {
      l = *left++;
      leftHeight = l.height;
      --leftCount;
    }
    if (!rightHeight && rightCount) {
      r = *right++;
      rightHeight = r.height;
      --rightCount;
    }
    int height = std::min(leftHeight, rightHeight);
    leftHeight -= height;
    rightHeight -= height;
    while (--height >= 0) {
      if (r.x >= l.x) out.Add(l.x, y, r.x - l.x + 1);
      ++y;
      l.x += l.stepx;
      l.e += l.dx;
      if (l.e > 0) {
        l.x += l.signdx;
        l.e -= l.dy;
      }
      r.x += r.stepx;
      r.e += r.dx;
      if (r.e > 0) {
        r.x += r.signdx;
        r.e -= r.dy;
      }
    }
  }
}

// The body of a wide line from a to b, without its ends.
void WideSegment(SpanList& out, Point a, Point b, int lw) {
  if (b.y < a.y || (b.y == a.y && b.x < a.x)) std::swap(a, b);
  const int dy = b.y - a.y;
  const int dx = b.x - a.x;
  if (dy == 0) {
    for (int y = a.y - (lw >> 1), n = lw; n > 0; --n, ++y) out.Add(a.x, y, dx);
    return;
  }
  if (dx == 0) {
    for (int y = a.y; y < b.y; ++y) out.Add(a.x - (lw >> 1), y, lw);
    return;
  }
  const double l = lw / 2.0;
  const double L = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
  PolyEdge lefts[2], rights[2];
  PolyEdge *left, *right, *top, *bottom;
  if (dx < 0) {
    right = &rights[1];
    left = &lefts[0];
    top = &rights[0];
    bottom = &lefts[1];
  } else {
    right = &rights[0];
    left = &lefts[1];
    top = &lefts[0];
    bottom = &rights[1];
  }
  // The long sides run half the width off the line; ya is the vertical
  // offset of the upper one at a, k its x0 * dy - y0 * dx. The ends are square
  // to the line, through a and b. (The arithmetic in X's order: the edges'
  // pixels depend on its rounding.)
  const double r = l / L;
  const double ya = -r * dx;
  const double k = l * L;
  const int righty = BuildEdge(ya, k, dx, dy, a.x, a.y, false, *right);
  const int lefty = BuildEdge(-ya, -k, dx, dy, a.x, a.y, true, *left);
  const double endsYa = dx > 0 ? ya : -ya;
  const int topy = BuildEdge(endsYa, 0.0, -dy, dx, a.x, a.y, dx > 0, *top);
  const int bottomy = BuildEdge(endsYa, 0.0, -dy, dx, b.x, b.y, dx < 0, *bottom);
  const int finaly = CeilToInt(-endsYa) + b.y;
  if (dx < 0) {
    left->height = bottomy - lefty;
    right->height = finaly - righty;
    top->height = righty - topy;
  } else {
    right->height = bottomy - righty;
    left->height = finaly - lefty;
    top->height = lefty - topy;
  }
  bottom->height = finaly - bottomy;
  FillBetweenEdges(out, topy, lefts, rights, 2, 2);
}

// The round end or join of a wide line at an integer point: a disc as wide
// as the line.
void LineDisc(SpanList& out, Point c, int lw) {
  int y = (lw >> 1) + 1;
  int e = (lw & 1) ? -((y << 2) + 3) : -(y << 3);
  int ex = -4;
  int x = 0;
  while (y) {
    e += (y << 3) - 4;
    while (e >= 0) {
      ++x;
      e += (ex = -((x << 3) + 4));
    }
    --y;
    int slw = (x << 1) + 1;
    if (e == ex && slw > 1) --slw;
    out.Add(c.x - x, c.y - y, slw);
    if (y != 0 && (slw > 1 || e != ex)) out.Add(c.x - x, c.y + y, slw);
  }
}

// A polyline of the width, round ends and round joins.
void WideLines(SpanList& out, std::span<const Point> points, int lw) {
  bool drawn = false;
  for (size_t i = 1; i < points.size(); ++i) {
    if (points[i] == points[i - 1]) continue;
    WideSegment(out, points[i - 1], points[i], lw);
    drawn = true;
  }
  if (!drawn) {
    LineDisc(out, points[0], lw);
    return;
  }
  for (Point p : points) LineDisc(out, p, lw);
}

// The filled ellipse in the box (x, y, w, h): pixels x ... x + w - 1.
void FillEllipse(SpanList& out, int bx, int by, int w, int h) {
  if (w <= 0 || h <= 0 || (w == 1 && (h & 1))) return;
  int y = h >> 1;
  const int dy = h & 1;
  const int yorg = by + y;
  int dx = w & 1;
  const int xorg = bx + (w >> 1) + dx;
  dx = 1 - dx;
  int e, xk, xm, yk, ym;
  if (w == h) {
    ym = 8;
    xm = 8;
    yk = y << 3;
    if (!dx) {
      xk = 0;
      e = -1;
    } else {
      ++y;
      yk += 4;
      xk = -4;
      e = -(y << 3);
    }
  } else {
    ym = (w * w) << 3;
    xm = (h * h) << 3;
    yk = y * ym;
    if (!dy) yk -= ym >> 1;
    if (!dx) {
      xk = 0;
      e = -(xm >> 3);
    } else {
      ++y;
      yk += ym;
      xk = -(xm >> 1);
      e = xk - yk;
    }
  }
  int x = 0;
  while (y > 0) {
    e += yk;
    while (e >= 0) {
      ++x;
      xk -= xm;
      e += xk;
    }
    --y;
    yk -= ym;
    int slw = (x << 1) + dx;
    if (e == xk && slw > 1) --slw;
    out.Add(xorg - x, yorg - y, slw);
    if ((y + dy) != 0 && (slw > 1 || e != xk)) out.Add(xorg - x, yorg + y + dy, slw);
  }
}

// The outline of the circle of diameter d in the box at (bx, by), drawn
// with a pen of width lw (2 or more): the X server's wide-circle spans.
void WideCircle(SpanList& out, int bx, int by, int d, int lw) {
  struct ArcSpan {
    int lx, lw, rx, rw;
  };
  const int w = d, h = d;
  const int k = (h >> 1) + ((lw - 1) >> 1);
  std::vector<ArcSpan> spans(static_cast<size_t>(k) + 2);
  const bool top = !(lw & 1) && !(w & 1);
  const bool bot = !(h & 1);
  bool hole;
  int count1, count2;
  {
    // Wide-arc setup of one edge of the ring: x, y, e, xk, xm, yk, ym.
    struct Walk {
      int x, y, e, xk, xm, yk, ym;
    };
    const int dy = h & 1;
    const int dx = 1 - dy;
    auto setup = [dy](int slw) {
      Walk s{};
      s.x = 0;
      s.y = slw >> 1;
      s.yk = s.y << 3;
      s.xm = 8;
      s.ym = 8;
      if (dy) {
        s.xk = 0;
        s.e = (slw & 1) ? -1 : -(s.y << 2) - 2;
      } else {
        ++s.y;
        s.yk += 4;
        s.xk = -4;
        s.e = (slw & 1) ? -(s.y << 2) - 3 : -(s.y << 3);
      }
      return s;
    };
    auto step = [dx](Walk& s) {
      s.e += s.yk;
      while (s.e >= 0) {
        ++s.x;
        s.xk -= s.xm;
        s.e += s.xk;
      }
      --s.y;
      s.yk -= s.ym;
      int slw = (s.x << 1) + dx;
      if (s.e == s.xk && slw > 1) --slw;
      return slw;
    };
    int doinner = -lw;
    Walk outer = setup(w - doinner);
    const int inslwStart = w + doinner;
    Walk inner{};
    if (inslwStart > 0) {
      hole = top;
      inner = setup(inslwStart);
    } else {
      hole = false;
      doinner = -outer.y;
    }
    count1 = -doinner - (top ? 1 : 0);
    count2 = outer.y + doinner;
    size_t i = 0;
    while (outer.y) {
      const int slw = step(outer);
      ArcSpan& s = spans[i++];
      s.lx = dy - outer.x;
      if (++doinner <= 0) {
        s.lw = slw;
        s.rx = 0;
        s.rw = s.lx + slw;
      } else {
        const int inslw = step(inner);
        s.lw = outer.x - inner.x;
        s.rx = dy - inner.x + inslw;
        s.rw = inner.x - outer.x + slw - inslw;
      }
    }
    if (bot) {
      if (count2) {
        --count2;
      } else {
        ArcSpan& last = spans[i - 1];
        if (lw > h)
          last.rx = last.rw = -((lw - h) >> 1);
        else
          last.rw = 0;
        --count1;
      }
    }
  }
  const int xorg = bx + (w >> 1);
  int yorgu = by + (h >> 1);
  int yorgl = yorgu + (h & 1);
  yorgu -= k;
  yorgl += k;
  const ArcSpan* span = spans.data();
  if (top) {
    out.Add(xorg, yorgu - 1, 1);
    ++span;
  }
  for (int n = count1; --n >= 0; ++span) {
    out.Add(xorg + span->lx, yorgu, span->lw);
    out.Add(xorg + span->lx, yorgl, span->lw);
    ++yorgu;
    --yorgl;
  }
  if (hole) out.Add(xorg, yorgl, 1);
  for (int n = count2; --n >= 0; ++span) {
    out.Add(xorg + span->lx, yorgu, span->lw);
    out.Add(xorg + span->rx, yorgu, span->rw);
    out.Add(xorg + span->lx, yorgl, span->lw);
    out.Add(xorg + span->rx, yorgl, span->rw);
    ++yorgu;
    --yorgl;
  }
  if (bot) {
    out.Add(xorg + span->lx, yorgu, span->lw);
    if (span->rw > 0) out.Add(xorg + span->rx, yorgu, span->rw);
  }
}

// The one-pixel outline of the whole ellipse in the box (bx, by, w, h),
// pixels bx ... bx + w: the X server's zero-width arc.
void ThinEllipse(SpanList& out, int bx, int by, int w, int h) {
  const int l = w & 1;
  int k1, k3, a, b, d;
  if (w == h) {
    k1 = -8;
    k3 = -16;
    b = 12;
    a = (w << 2) - 12;
    d = 17 - (w << 1);
    if (l) {
      b -= 4;
      a += 4;
      d -= 7;
    }
  } else if (!w || !h) {
    k1 = 0;
    k3 = 0;
    a = -h;
    b = 0;
    d = -1;
  } else {
    const int alpha = (w * w) << 2;
    const int beta = (h * h) << 2;
    k1 = beta << 1;
    k3 = k1 + (alpha << 1);
    b = l ? 0 : -beta;
    a = alpha * h;
    d = b - (a >> 1) - (alpha >> 2);
    if (l) d -= beta >> 2;
    a -= b;
    b -= k1;
    a += k1;
    d += b;
    k1 = -k1;
    k3 = -k3;
    b = -b;
    d = b - a - d;
    a = a - (b << 1);
  }
  int dx = 1, dy = 0;
  const int iw = (w + 1) >> 1;
  const int ih = h >> 1;
  const int xorg = bx + (w >> 1);
  const int yorg = by;
  const int xorgo = xorg + l;
  const int yorgo = yorg + h;
  if (!w && !h) return;
  int x = w ? 1 : 0;
  int y = w ? 0 : 1;
  if (!(w & 1)) {
    out.Pixel(xorgo, yorg);
    out.Pixel(xorgo, yorgo);
  }
  if (w == h && !(w & 1)) {
    int xoffset = 1;
    while (true) {
      out.Pixel(xorg + x, yorg + y);
      out.Pixel(xorg - x, yorg + y);
      out.Pixel(xorg - x, yorgo - y);
      out.Pixel(xorg + x, yorgo - y);
      if (a < 0) break;
      out.Pixel(xorg + ih - y, yorg + ih - xoffset);
      out.Pixel(xorg - ih + y, yorg + ih - xoffset);
      out.Pixel(xorg - ih + y, yorg + ih + xoffset);
      out.Pixel(xorg + ih - y, yorg + ih + xoffset);
      ++xoffset;
      b -= k1;
      ++x;
      if (d < 0) {
        a += k1;
        d += b;
      } else {
        ++y;
        a += k3;
        d -= a;
      }
    }
    x = iw;
    y = ih;
  } else {
    while (y < ih || x < iw) {
      if (a < 0) {
        if (y == ih) {
          d = -1;
          a = b = k1 = 0;
        } else {
          dx = (k1 << 1) - k3;
          k1 = dx - k1;
          k3 = -k3;
          b = b + a - (k1 >> 1);
          d = b + ((-a) >> 1) - d + (k3 >> 3);
          a = dx < 0 ? -((-dx) >> 1) - a : (dx >> 1) - a;
          dx = 0;
          dy = 1;
        }
      }
      out.Pixel(xorg + x, yorg + y);
      out.Pixel(xorgo - x, yorg + y);
      out.Pixel(xorgo - x, yorgo - y);
      out.Pixel(xorg + x, yorgo - y);
      b -= k1;
      if (d < 0) {
        x += dx;
        y += dy;
        a += k1;
        d += b;
      } else {
        ++x;
        ++y;
        a += k3;
        d -= a;
      }
    }
  }
  out.Pixel(xorg + x, yorg + y);
  out.Pixel(xorgo - x, yorgo - y);
  if (h & 1) {
    out.Pixel(xorgo - x, yorg + y);
    out.Pixel(xorg + x, yorgo - y);
  }
}

// Fills the spans in the colour with GDI, within the device context's clip:
// spans of the same x and width on consecutive rows go as one rectangle.
void FillSpans(HDC dc, SpanList& spans, ColourNumber colour) {
  std::vector<Span>& list = spans.Spans();
  if (list.empty()) return;
  std::sort(list.begin(), list.end(), [](const Span& a, const Span& b) {
    return a.x != b.x ? a.x < b.x : a.width != b.width ? a.width < b.width : a.y < b.y;
  });
  HBRUSH brush = CreateSolidBrush(Gdi(colour));
  HGDIOBJ previous = SelectObject(dc, brush);
  for (size_t i = 0; i < list.size();) {
    size_t j = i + 1;
    while (j < list.size() && list[j].x == list[i].x && list[j].width == list[i].width &&
           list[j].y <= list[j - 1].y + 1)
      ++j;
    PatBlt(dc, list[i].x, list[i].y, list[i].width, list[j - 1].y - list[i].y + 1, PATCOPY);
    i = j;
  }
  SelectObject(dc, previous);
  DeleteObject(brush);
}

}  // namespace

GdiCanvas::GdiCanvas(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint32_t*>(bits);
  firstBitmap_ = SelectObject(dc_, bitmap_);
  SetBkMode(dc_, OPAQUE);
  SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);

  const ::Brush brush = Brush;
  Brush.Color = clBlack;
  FillRect(Rect{0, 0, width, height});
  Brush = brush;
  damage_.Take();
}

GdiCanvas::~GdiCanvas() {
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  SelectObject(dc_, firstBitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

void GdiCanvas::Select(bool pen, bool brush) {
  HPEN newPen = nullptr;
  if (pen) {
    LOGBRUSH lb{BS_SOLID, Gdi(Pen.Color), 0};
    newPen = Pen.Width > 1 ? ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                                          static_cast<DWORD>(Pen.Width), &lb, 0, nullptr)
                           : CreatePen(PS_SOLID, 1, Gdi(Pen.Color));
  }
  HBRUSH newBrush = brush ? CreateSolidBrush(Gdi(Brush.Color)) : nullptr;
  SelectObject(dc_, newPen ? static_cast<HGDIOBJ>(newPen) : GetStockObject(NULL_PEN));
  SelectObject(dc_, newBrush ? static_cast<HGDIOBJ>(newBrush) : GetStockObject(NULL_BRUSH));
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  pen_ = newPen;
  brush_ = newBrush;
}

void GdiCanvas::Line(Point from, Point to) {
  const Point ends[] = {from, to};
  SpanList spans;
  if (Pen.Width > 1)
    WideLines(spans, ends, Pen.Width);
  else
    ThinLine(spans, from, to);
  FillSpans(dc_, spans, Pen.Color);
  AddDamage(Around(ends, PenReach(Pen.Width)));
}

void GdiCanvas::Polygon(std::span<const Point> vertices) {
  if (vertices.empty()) return;
  // The fill is GDI's own (the brush, no pen): it picks X11's pixels.
  std::vector<POINT> points;
  points.reserve(vertices.size());
  for (Point p : vertices) points.push_back(POINT{p.x, p.y});
  Select(false, true);
  SetPolyFillMode(dc_, ALTERNATE);
  ::Polygon(dc_, points.data(), static_cast<int>(points.size()));
  // The outline: a closed polyline, joined round at every corner.
  std::vector<Point> closed(vertices.begin(), vertices.end());
  closed.push_back(vertices.front());
  SpanList outline;
  if (Pen.Width > 1)
    WideLines(outline, closed, Pen.Width);
  else
    for (size_t i = 1; i < closed.size(); ++i) ThinLine(outline, closed[i - 1], closed[i]);
  FillSpans(dc_, outline, Pen.Color);
  AddDamage(Around(vertices, PenReach(Pen.Width)));
}

void GdiCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int w = x2 - x1;
  const int h = y2 - y1;
  if (w <= 0 || h <= 0) return;
  // The fill covers the box's pixels x1 ... x2 - 1; the outline runs
  // through the centres of its outermost pixels.
  SpanList fill;
  FillEllipse(fill, x1, y1, w, h);
  FillSpans(dc_, fill, Brush.Color);
  SpanList outline;
  if (Pen.Width <= 1) {
    ThinEllipse(outline, x1, y1, w - 1, h - 1);
  } else if (w == h) {
    if (w > 1) WideCircle(outline, x1, y1, w - 1, Pen.Width);  // X draws no wide outline of size 0
  } else {
    // A wide outline of an ellipse that is no circle (the face draws none):
    // GDI's own, a little different from X11's.
    Select(true, false);
    Arc(dc_, x1, y1, x2, y2, x1, y1, x1, y1);
  }
  FillSpans(dc_, outline, Pen.Color);
  const Point corners[] = {{x1, y1}, {x2, y2}};
  AddDamage(Around(corners, PenReach(Pen.Width)));
}

void GdiCanvas::FillRect(Rect r) {
  r = Intersect(r, Rect{-1, -1, width_ + 1, height_ + 1});
  if (IsEmpty(r)) return;
  const RECT rect{r.left, r.top, r.right, r.bottom};
  HBRUSH fill = CreateSolidBrush(Gdi(Brush.Color));
  ::FillRect(dc_, &rect, fill);
  DeleteObject(fill);
  AddDamage(r);
}

void GdiCanvas::WriteText(int x, int y, std::string_view text) {
  if (text.empty()) return;
  HFONT font = CreateFontA(-FontPixels(Font.Size), 0, 0, 0, Font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, Font.Name.c_str());
  HGDIOBJ previous = SelectObject(dc_, font);
  SetTextColor(dc_, Gdi(Font.Color));
  SetBkColor(dc_, Gdi(Brush.Color));
  SIZE size{};
  GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &size);
  TextOutA(dc_, x, y, text.data(), static_cast<int>(text.size()));
  SelectObject(dc_, previous);
  DeleteObject(font);
  // A glyph may reach a little past its advance width.
  AddDamage(Rect{x - size.cy / 4, y, x + size.cx + size.cy / 4, y + size.cy});
}

void GdiCanvas::SetClipRect(Rect r) {
  clip_ = r;
  clipped_ = true;
  HRGN region = CreateRectRgn(r.left, r.top, r.right, r.bottom);
  SelectClipRgn(dc_, region);
  DeleteObject(region);
}

void GdiCanvas::RemoveClip() {
  clipped_ = false;
  SelectClipRgn(dc_, nullptr);
}

void GdiCanvas::CopyTo(HDC target, Rect r, int dx, int dy) const {
  r = Intersect(r, Rect{0, 0, width_, height_});
  if (IsEmpty(r)) return;
  BitBlt(target, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, dc_, r.left, r.top, SRCCOPY);
}

std::vector<ColourNumber> GdiCanvas::ReadPixels(Rect r) const {
  r = Intersect(r, Rect{0, 0, width_, height_});
  std::vector<ColourNumber> pixels;
  if (IsEmpty(r)) return pixels;
  GdiFlush();
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t p = bits_[static_cast<size_t>(y) * width_ + x];
      pixels.push_back(RGBColor((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff));
    }
  }
  return pixels;
}
