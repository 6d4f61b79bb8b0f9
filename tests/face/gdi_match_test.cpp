// The face as the Windows build draws it (GdiCanvas: GDI's own pens and
// fills into a DIB section, run under Wine) against the face as the Linux
// build draws it (X11Canvas: X11 core drawing on the test X server): the
// same drawings (face_steps.h) on both, compared by their geometry.
//
// The two rasterisers pick their own pixels along the edges of lines and
// shapes (GDI's wide pens come out about a pixel fatter across a diagonal,
// and their middle lies up to a pixel down and right of X11's), so the
// images are not the same pixel for pixel; what must agree is where things
// are:
//  - the needles on their own, whole, at readings over the whole scale: the
//    reach of the tip and of the pivot end within one pixel, and every pixel
//    of either needle within one pixel of the other's;
//  - the lamps on their own, on white, with outline widths 1 to 3, lit and
//    dark: the centres and diameters of the lamps and of their fills within
//    one pixel;
//  - the ticks and numerals of a full repaint: each tick's ends within one
//    pixel, every pixel of either tick within one pixel of the other's, each
//    numeral's bright ink within one pixel on every side;
//  - every step: each pixel that differs, outside the numerals' boxes, has in
//    the other image a pixel of the same colour nearby (Chebyshev distance):
//    no line, edge or shape is missing, added or moved. Nearly all have it
//    within one pixel; a few have it two pixels away: the last row of a
//    needle near 45 degrees where the clip cuts it (GDI's row is two pixels
//    longer there), the line fan's diagonals where they end or cut a tick,
//    and X11's lamp fill showing past a one-pixel outline (which the meter
//    never draws). Those are printed with their places; none may be farther.
// Each test runs at the screen scales 1 and 2 (the face drawn at twice its
// size, as on a 192-dpi screen): at 2 every distance above, and every box,
// is doubled (within two pixels where one pixel holds at scale 1).
//
// The numerals are text from two font rasterisers (Xft smooths the glyphs
// here, Wine's GDI draws them unsmoothed there): their boxes are left out of
// the pixel rule and measured by their ink instead.
//
// How many pixels differ and where (frame, dial, lamps, numerals) is
// printed per step and in all (ctest -R face_gdi_match -V shows it). The
// images are kept in QUORVEL_BINARY_DIR/face-gdi-match/ to look at:
// gdi-NN.ppm (from Windows), x11-NN.ppm and diff-NN.ppm (differing pixels
// red, yellow where the colour is two pixels away, magenta where it is
// farther; the numeral boxes grey), the needles and lamps on their own in
// needles/ and lamps/, and the full repaint measured for ticks and numerals
// in repaint/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/fltk/x11_canvas.h"
#include "tests/face/face_image.h"
#include "tests/face/face_steps.h"

namespace {

namespace fs = std::filesystem;

// The box left out around each numeral: from its anchor, wider and taller
// than the cell of one digit (7 x 15 pixels for Arial 10 points), times the
// scale.
constexpr int NumeralBoxWidth = 12;
constexpr int NumeralBoxHeight = 16;


std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A binary PPM as face_steps_gdi writes it ("P6", width, height, 255).
FaceImage ReadPpm(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  FaceImage image;
  f >> magic >> image.width >> image.height >> maxval;
  f.get();
  if (!f || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0 || image.width > 4096 ||
      image.height > 4096)
    return FaceImage{};
  std::vector<unsigned char> bytes(static_cast<size_t>(image.width) * image.height * 3);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) return FaceImage{};
  for (size_t i = 0; i < bytes.size(); i += 3) image.pixels.push_back(RGBColor(bytes[i], bytes[i + 1], bytes[i + 2]));
  return image;
}


std::string At(Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

std::string ToString(Rect r) { return At(Point{r.left, r.top}) + "-" + At(Point{r.right, r.bottom}); }

// The numeral boxes of both dials at the scale: from each anchor,
// NumeralBoxWidth x NumeralBoxHeight times the scale.
std::vector<Rect> NumeralBoxes(int scale) {
  std::vector<Rect> boxes;
  for (Point pivot : {LeftPivot, RightPivot})
    for (uint8_t u : NumeralMarks) {
      const Point a = DialPoint(DialAngle(u), NumeralRadius * scale, Scaled(pivot, scale));
      boxes.push_back(Rect{a.x, a.y, a.x + NumeralBoxWidth * scale, a.y + NumeralBoxHeight * scale});
    }
  return boxes;
}

bool Contains(Rect r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool InNumeral(const std::vector<Rect>& boxes, int x, int y) {
  for (Rect box : boxes)
    if (Contains(box, x, y)) return true;
  return false;
}

// Where a pixel of the face lies, for the report.
enum Zone { Numerals, Lamps, Frame, Dial, BelowTheFrame, ZoneCount };
constexpr const char* ZoneNames[ZoneCount] = {"numerals", "lamps", "frame", "dial", "below the frame"};

Zone ZoneOf(const std::vector<Rect>& numeralBoxes, int x, int y, int scale) {
  if (InNumeral(numeralBoxes, x, y)) return Numerals;
  for (int lampX : {LeftLampX, RightLampX})
    if (Contains(Scaled(Rect{lampX - 3, 27, lampX + 18, 48}, scale), x, y)) return Lamps;
  if (y >= 163 * scale) return BelowTheFrame;
  if (Contains(Scaled(Rect{21, 21, 440, 140}, scale), x, y)) return Dial;  // inside the frame's outline
  return Frame;
}

// Whether the image has a pixel of colour c within distance pixels of
// (x, y), across or diagonally (Chebyshev distance).
bool ColourNear(const FaceImage& image, int x, int y, ColourNumber c, int distance) {
  for (int dy = -distance; dy <= distance; ++dy)
    for (int dx = -distance; dx <= distance; ++dx)
      if (image.Inside(x + dx, y + dy) && image.At(x + dx, y + dy) == c) return true;
  return false;
}

// Runs face_steps_gdi.exe under Wine in the build's Wine prefix (the wine
// fixture's), drawing one part of face_steps.h at the scale into dir.
int RunGdi(const char* part, const fs::path& dir, int scale) {
  const std::string command = "'" + Env("QUORVEL_SOURCE_DIR") + "/tests/env/testenv.sh' run-wine '" +
                              Env("QUORVEL_TESTENV_DIR") + "/wine' '" QUORVEL_FACE_STEPS_GDI "' " + part + " '" +
                              dir.string() + "' " + std::to_string(scale) + " </dev/null";
  return std::system(command.c_str());
}

// A fresh folder for one test's images, in QUORVEL_BINARY_DIR/face-gdi-match
// (scale 1) or face-gdi-match/scale2.
fs::path ImageFolder(const std::string& name, int scale) {
  fs::path dir = fs::path(Env("QUORVEL_BINARY_DIR")) / "face-gdi-match";
  if (scale != 1) dir /= "scale" + std::to_string(scale);
  if (!name.empty()) dir /= name;
  fs::create_directories(dir);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".ppm") fs::remove(entry.path());
  return dir;
}

// The pixels of one colour near the segment a-b (within reach of it), outside
// the numeral boxes: a needle or tick as one canvas drew it.
std::vector<Point> PixelsAlong(const FaceImage& image, Point a, Point b, double reach, ColourNumber colour,
                               const std::vector<Rect>& numeralBoxes) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  std::vector<Point> pixels;
  const int margin = static_cast<int>(std::ceil(reach));
  for (int y = std::min(a.y, b.y) - margin; y <= std::max(a.y, b.y) + margin; ++y)
    for (int x = std::min(a.x, b.x) - margin; x <= std::max(a.x, b.x) + margin; ++x) {
      if (!image.Inside(x, y) || image.At(x, y) != colour || InNumeral(numeralBoxes, x, y)) continue;
      const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0);
      if (std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)) <= reach) pixels.push_back(Point{x, y});
    }
  return pixels;
}

// One line (a needle or a tick) as a canvas drew it: how far its pixels
// reach along the direction from a to b at each end (the smallest and
// largest projection, in pixels from a), and how many pixels it has in a
// row on average (its width across the rows).
struct DrawnLine {
  size_t pixels = 0;
  double back = 1e9;
  double forward = -1e9;
  size_t rows = 0;
  double MeanRun() const { return rows == 0 ? 0 : double(pixels) / rows; }
};

DrawnLine MeasureLine(const std::vector<Point>& pixels, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  DrawnLine line;
  line.pixels = pixels.size();
  std::set<int> rows;
  for (Point p : pixels) {
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length;
    line.back = std::min(line.back, t);
    line.forward = std::max(line.forward, t);
    rows.insert(p.y);
  }
  line.rows = rows.size();
  return line;
}

// The largest Chebyshev distance from a pixel of one set to the nearest of
// the other, both ways (the sets are a few hundred pixels).
int FarthestApart(const std::vector<Point>& one, const std::vector<Point>& other) {
  auto farthest = [](const std::vector<Point>& from, const std::vector<Point>& to) {
    int worst = 0;
    for (Point p : from) {
      int nearest = 1 << 20;
      for (Point q : to) nearest = std::min(nearest, std::max(std::abs(p.x - q.x), std::abs(p.y - q.y)));
      worst = std::max(worst, nearest);
    }
    return worst;
  };
  if (one.empty() || other.empty()) return 1 << 20;
  return std::max(farthest(one, other), farthest(other, one));
}

// A line from a to b as X11 and as GDI drew it, within reach of the segment.
struct LineComparison {
  DrawnLine x11, gdi;
  double ends = 0;  // the larger difference of the two ends' reach
  int farthestApart = 0;
  std::string Report() const {
    char s[200];
    std::snprintf(s, sizeof s,
                  "X11 %3zu pixels, %.1f a row, ends %+6.2f %+6.2f; GDI %3zu pixels, %.1f a row, ends %+6.2f %+6.2f;"
                  " ends %.2f apart, pixels %d",
                  x11.pixels, x11.MeanRun(), x11.back, x11.forward, gdi.pixels, gdi.MeanRun(), gdi.back, gdi.forward,
                  ends, farthestApart);
    return s;
  }
};

LineComparison CompareLine(const FaceImage& x11, const FaceImage& gdi, Point a, Point b, double reach,
                           const std::vector<Rect>& numeralBoxes) {
  const std::vector<Point> x11Pixels = PixelsAlong(x11, a, b, reach, WhiteColour, numeralBoxes);
  const std::vector<Point> gdiPixels = PixelsAlong(gdi, a, b, reach, WhiteColour, numeralBoxes);
  LineComparison c{MeasureLine(x11Pixels, a, b), MeasureLine(gdiPixels, a, b)};
  c.ends = std::max(std::abs(c.x11.back - c.gdi.back), std::abs(c.x11.forward - c.gdi.forward));
  c.farthestApart = FarthestApart(x11Pixels, gdiPixels);
  return c;
}


// How far two boxes' sides lie apart, the largest of the four.
int SidesApart(Rect a, Rect b) {
  return std::max({std::abs(a.left - b.left), std::abs(a.top - b.top), std::abs(a.right - b.right),
                   std::abs(a.bottom - b.bottom)});
}

class GdiFace : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("QUORVEL_SOURCE_DIR").empty());
    ASSERT_FALSE(Env("QUORVEL_TESTENV_DIR").empty());
    ASSERT_FALSE(Env("QUORVEL_BINARY_DIR").empty());
  }

  // The screen scale, and the distance that stands for one pixel at it.
  const int S = GetParam();
  const std::vector<Rect> numeralBoxes = NumeralBoxes(S);
};

INSTANTIATE_TEST_SUITE_P(Scales, GdiFace, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

TEST_P(GdiFace, EveryDifferingPixelHasItsColourNearbyInTheOther) {
  const fs::path dir = ImageFolder("", S);
  ASSERT_EQ(RunGdi("steps", dir, S), 0) << "face_steps_gdi under Wine failed";

  X11Canvas canvas(FaceStepsCanvasWidth * S, FaceStepsCanvasHeight * S);
  FaceState face;
  face.Scale = S;
  long total = 0;
  long totalByZone[ZoneCount] = {};
  long totalTwoAway = 0;
  for (size_t i = 0; i < FaceSteps.size(); ++i) {
    const FaceStep& step = FaceSteps[i];
    step.draw(canvas, face);
    const FaceImage x11 = Snap(canvas);
    char name[16];
    std::snprintf(name, sizeof name, "%02zu.ppm", i + 1);
    const FaceImage gdi = ReadPpm(dir / ("gdi-" + std::string(name)));
    ASSERT_EQ(gdi.width, x11.width) << "no image of step " << i + 1 << " (" << step.what << ") from Windows";
    ASSERT_EQ(gdi.height, x11.height);

    int differing = 0;
    int byZone[ZoneCount] = {};
    Rect where{x11.width, x11.height, 0, 0};
    std::ostringstream twoAway, farther;
    int twoAwayCount = 0, fartherCount = 0;
    FaceImage diff = x11;
    for (int y = 0; y < x11.height; ++y) {
      for (int x = 0; x < x11.width; ++x) {
        const ColourNumber a = x11.At(x, y), b = gdi.At(x, y);
        const Zone zone = ZoneOf(numeralBoxes, x, y, S);
        ColourNumber& shown = diff.pixels[static_cast<size_t>(y) * x11.width + x];
        shown = a != b ? RGBColor(255, 0, 0) : zone == Numerals ? RGBColor(64, 64, 64) : BlackColour;
        if (a == b) continue;
        ++differing;
        ++byZone[zone];
        where = Rect{std::min(where.left, x), std::min(where.top, y), std::max(where.right, x + 1),
                     std::max(where.bottom, y + 1)};
        if (zone == Numerals || (ColourNear(gdi, x, y, a, S) && ColourNear(x11, x, y, b, S))) continue;
        const std::string what = " " + At(Point{x, y}) + " X11 " + Rgb(a) + " GDI " + Rgb(b);
        if (ColourNear(gdi, x, y, a, 2 * S) && ColourNear(x11, x, y, b, 2 * S)) {
          shown = RGBColor(255, 255, 0);
          twoAway << what;
          ++twoAwayCount;
        } else {
          shown = RGBColor(255, 0, 255);
          if (++fartherCount <= 8) farther << what;
        }
      }
    }
    std::printf("step %2zu, %-42s %5d pixels differ", i + 1, step.what, differing);
    if (differing > 0) {
      std::printf(" in %s:", ToString(where).c_str());
      for (int z = 0; z < ZoneCount; ++z)
        if (byZone[z] > 0) std::printf(" %s %d", ZoneNames[z], byZone[z]);
    }
    std::printf("\n");
    if (twoAwayCount > 0) std::printf("  %d with their colour two pixels away:%s\n", twoAwayCount, twoAway.str().c_str());
    total += differing;
    totalTwoAway += twoAwayCount;
    for (int z = 0; z < ZoneCount; ++z) totalByZone[z] += byZone[z];
    EXPECT_EQ(fartherCount, 0) << "step " << i + 1 << " (" << step.what
                               << "): pixels whose colour the other image has nowhere within two pixels:"
                               << farther.str() << " images in " << dir;
    WritePpm(dir / ("x11-" + std::string(name)), x11);
    WritePpm(dir / ("diff-" + std::string(name)), diff);
  }
  std::printf("all %zu steps: %ld pixels differ:", FaceSteps.size(), total);
  for (int z = 0; z < ZoneCount; ++z) std::printf(" %s %ld", ZoneNames[z], totalByZone[z]);
  std::printf("; %ld outside the numerals with their colour two pixels away\n", totalTwoAway);
}

// Each needle as a line from its pivot to its tip: the reach of its ends
// and every pixel of the line agree within a pixel (times the scale).
TEST_P(GdiFace, NeedlesHaveTheSameTipsAndLinesWithinOnePixel) {
  const fs::path dir = ImageFolder("needles", S);
  ASSERT_EQ(RunGdi("needles", dir, S), 0) << "face_steps_gdi under Wine failed";
  X11Canvas canvas(FaceStepsCanvasWidth * S, FaceStepsCanvasHeight * S);
  for (int reading : NeedleReadings) {
    DrawNeedlesAlone(canvas, reading, S);
    const FaceImage x11 = Snap(canvas);
    char name[16];
    std::snprintf(name, sizeof name, "%03d.ppm", reading);
    WritePpm(dir / ("x11-" + std::string(name)), x11);
    const FaceImage gdi = ReadPpm(dir / ("gdi-" + std::string(name)));
    ASSERT_EQ(gdi.width, x11.width) << "no needles at " << reading << " from Windows";
    for (Point pivot : {LeftPivot, RightPivot}) {
      const Point tip = NeedleTip(reading, pivot, S);
      const LineComparison c = CompareLine(x11, gdi, Scaled(pivot, S), tip, 5 * S, numeralBoxes);
      std::printf("needle at %3d to %-10s %s\n", reading, At(tip).c_str(), c.Report().c_str());
      const std::string which = "needle at " + std::to_string(reading) + " to " + At(tip);
      ASSERT_GT(c.x11.pixels, 0u) << which;
      ASSERT_GT(c.gdi.pixels, 0u) << which;
      EXPECT_LE(c.ends, 1.0 * S) << which << ": the tip or the pivot end";
      EXPECT_LE(c.farthestApart, S) << which << ": the line";
    }
  }
}

// Each lamp's outer edge (its outline) and its fill, on white.
TEST_P(GdiFace, LampsHaveTheSameCentresAndDiametersWithinOnePixel) {
  const fs::path dir = ImageFolder("lamps", S);
  ASSERT_EQ(RunGdi("lamps", dir, S), 0) << "face_steps_gdi under Wine failed";
  X11Canvas canvas(FaceStepsCanvasWidth * S, FaceStepsCanvasHeight * S);
  for (LampAlone lamp : LampsAlone) {
    DrawLampsAlone(canvas, lamp, S);
    const FaceImage x11 = Snap(canvas);
    char name[24];
    std::snprintf(name, sizeof name, "%d-%s.ppm", lamp.outlineWidth, lamp.lit ? "lit" : "dark");
    WritePpm(dir / ("x11-" + std::string(name)), x11);
    const FaceImage gdi = ReadPpm(dir / ("gdi-" + std::string(name)));
    ASSERT_EQ(gdi.width, x11.width) << "no lamps " << name << " from Windows";
    const ColourNumber fill = lamp.lit ? LampLitColour : LampDarkColour;
    for (int lampX : {LeftLampX, RightLampX}) {
      const Rect around = Scaled(Rect{lampX - 6, 24, lampX + 21, 51}, S);
      const struct {
        const char* what;
        Rect x11, gdi;
      } parts[] = {
          {"lamp", BoxOf(x11, around, [](ColourNumber c) { return c != WhiteColour; }),
           BoxOf(gdi, around, [](ColourNumber c) { return c != WhiteColour; })},
          {"fill", BoxOf(x11, around, [&](ColourNumber c) { return c == fill; }),
           BoxOf(gdi, around, [&](ColourNumber c) { return c == fill; })},
      };
      for (const auto& part : parts) {
        const std::string which = std::string(part.what) + " at x " + std::to_string(lampX) + ", outline " +
                                  std::to_string(lamp.outlineWidth) + (lamp.lit ? ", lit" : ", dark");
        std::printf("%-32s X11 %s, GDI %s\n", which.c_str(), ToString(part.x11).c_str(), ToString(part.gdi).c_str());
        ASSERT_FALSE(IsEmpty(part.x11)) << which;
        ASSERT_FALSE(IsEmpty(part.gdi)) << which;
        // Centres in half pixels, diameters in pixels.
        EXPECT_LE(std::abs((part.x11.left + part.x11.right) - (part.gdi.left + part.gdi.right)), 2 * S) << which;
        EXPECT_LE(std::abs((part.x11.top + part.x11.bottom) - (part.gdi.top + part.gdi.bottom)), 2 * S) << which;
        EXPECT_LE(std::abs((part.x11.right - part.x11.left) - (part.gdi.right - part.gdi.left)), S) << which;
        EXPECT_LE(std::abs((part.x11.bottom - part.x11.top) - (part.gdi.bottom - part.gdi.top)), S) << which;
      }
    }
  }
}

// The full repaint's ticks (as lines from the inner to the outer radius)
// and numerals (the box of their bright ink, at least half white).
TEST_P(GdiFace, TicksAndNumeralsStandInTheSamePlaces) {
  const fs::path dir = ImageFolder("repaint", S);
  ASSERT_EQ(RunGdi("steps", dir, S), 0) << "face_steps_gdi under Wine failed";
  X11Canvas canvas(FaceStepsCanvasWidth * S, FaceStepsCanvasHeight * S);
  FaceState face;
  face.Scale = S;
  face_steps::Repaint(canvas, face);
  const FaceImage x11 = Snap(canvas);
  WritePpm(dir / "x11-01.ppm", x11);
  const FaceImage gdi = ReadPpm(dir / "gdi-01.ppm");
  ASSERT_EQ(gdi.width, x11.width) << "no full repaint from Windows";
  for (Point pivot : {LeftPivot, RightPivot}) {
    for (uint8_t u : ScaleMarks) {
      const Point inner = DialPoint(DialAngle(u), TickInnerRadius * S, Scaled(pivot, S));
      const Point outer = DialPoint(DialAngle(u), TickOuterRadius * S, Scaled(pivot, S));
      const LineComparison c = CompareLine(x11, gdi, inner, outer, 4 * S, numeralBoxes);
      std::printf("tick %3d from %-10s %s\n", u, At(inner).c_str(), c.Report().c_str());
      const std::string which = "tick " + std::to_string(u) + " from " + At(inner);
      ASSERT_GT(c.x11.pixels, 0u) << which;
      ASSERT_GT(c.gdi.pixels, 0u) << which;
      EXPECT_LE(c.ends, 1.0 * S) << which << ": the ends";
      EXPECT_LE(c.farthestApart, S) << which << ": the line";
    }
  }
  auto bright = [](ColourNumber c) { return RedOf(c) >= 128; };
  for (Rect box : numeralBoxes) {
    const Rect a = BoxOf(x11, box, bright), b = BoxOf(gdi, box, bright);
    std::printf("numeral at %s: ink X11 %s, GDI %s\n", At(Point{box.left, box.top}).c_str(), ToString(a).c_str(),
                ToString(b).c_str());
    ASSERT_FALSE(IsEmpty(a)) << "numeral at " << At(Point{box.left, box.top});
    ASSERT_FALSE(IsEmpty(b)) << "numeral at " << At(Point{box.left, box.top});
    EXPECT_LE(SidesApart(a, b), S) << "numeral at " << At(Point{box.left, box.top});
  }
}

}  // namespace
