// The face as the Windows build draws it (GdiCanvas, GDI into a DIB section,
// run under Wine) against the face as the Linux build draws it (ImageCanvas,
// X11 core drawing on the test X server): the same steps (face_steps.h) drawn
// on both, and the images compared pixel by pixel after every step.
//
// Everything outside the numerals' text cells must be identical: the
// background, ticks, frame strips and their outlines, lamps, needles, and
// what erasing the needles and redrawing the ticks leaves. The canvases draw
// these without blending, so any difference is a different rasterisation of
// a line, polygon, ellipse, rectangle or clip.
//
// The numerals are text from two different font rasterisers: Xft smooths
// the glyphs here, Wine's GDI draws them unsmoothed there, and a glyph may
// sit a pixel apart. So the numerals' cells (the text's advance width x the
// font's height from each numeral's anchor) are left out of the comparison,
// with a margin: boxes of NumeralBoxWidth x NumeralBoxHeight from each
// anchor. The differing pixels inside them are counted and printed, per step
// and in all (ctest -R face_gdi_match -V shows them), not asserted.
//
// The images of every step are kept in QUORVEL_BINARY_DIR/face-gdi-match/ to
// look at: gdi-NN.ppm (from Windows), x11-NN.ppm and diff-NN.ppm (differing
// pixels red, the numeral boxes grey).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/fltk/image_canvas.h"
#include "tests/face/face_steps.h"

namespace {

namespace fs = std::filesystem;

// The box left out around each numeral: from its anchor, wider and taller
// than the cell of one digit (7 x 15 pixels for Arial 10 points).
constexpr int NumeralBoxWidth = 12;
constexpr int NumeralBoxHeight = 16;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<ColourNumber> pixels;
  ColourNumber At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A binary PPM as face_steps_gdi writes it ("P6", width, height, 255).
Image ReadPpm(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Image image;
  f >> magic >> image.width >> image.height >> maxval;
  f.get();
  if (!f || magic != "P6" || maxval != 255) return Image{};
  std::vector<unsigned char> bytes(static_cast<size_t>(image.width) * image.height * 3);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) return Image{};
  for (size_t i = 0; i < bytes.size(); i += 3) image.pixels.push_back(RGBColor(bytes[i], bytes[i + 1], bytes[i + 2]));
  return image;
}

void WritePpm(const fs::path& path, const Image& image) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  for (ColourNumber c : image.pixels) f << char(RedOf(c)) << char(GreenOf(c)) << char(BlueOf(c));
}

// Whether (x, y) lies in one of the numeral boxes of either dial.
std::vector<bool> NumeralMask(int width, int height) {
  std::vector<bool> mask(static_cast<size_t>(width) * height, false);
  for (Point pivot : {LeftPivot, RightPivot}) {
    for (uint8_t u : NumeralMarks) {
      const Point a = DialPoint(DialAngle(u), NumeralRadius, pivot);
      for (int y = a.y; y < a.y + NumeralBoxHeight; ++y)
        for (int x = a.x; x < a.x + NumeralBoxWidth; ++x)
          if (x >= 0 && x < width && y >= 0 && y < height) mask[static_cast<size_t>(y) * width + x] = true;
    }
  }
  return mask;
}

std::string Rgb(ColourNumber c) {
  return "(" + std::to_string(RedOf(c)) + "," + std::to_string(GreenOf(c)) + "," + std::to_string(BlueOf(c)) + ")";
}

// Runs face_steps_gdi.exe under Wine in the build's Wine prefix (the wine
// fixture's), writing its images into dir.
int RunGdiSteps(const fs::path& dir) {
  const std::string command = "'" + Env("QUORVEL_SOURCE_DIR") + "/tests/env/testenv.sh' run-wine '" +
                              Env("QUORVEL_TESTENV_DIR") + "/wine' '" QUORVEL_FACE_STEPS_GDI "' '" + dir.string() +
                              "' </dev/null";
  return std::system(command.c_str());
}

TEST(GdiFace, DrawsEveryStepAsX11DoesOutsideTheNumerals) {
  ASSERT_FALSE(Env("QUORVEL_SOURCE_DIR").empty());
  ASSERT_FALSE(Env("QUORVEL_TESTENV_DIR").empty());
  const fs::path dir = fs::path(Env("QUORVEL_BINARY_DIR")) / "face-gdi-match";
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_EQ(RunGdiSteps(dir), 0) << "face_steps_gdi under Wine failed";

  ImageCanvas canvas(FaceStepsCanvasWidth, FaceStepsCanvasHeight);
  FaceState face;
  const std::vector<bool> inNumeral = NumeralMask(FaceStepsCanvasWidth, FaceStepsCanvasHeight);
  long outsideTotal = 0;
  long insideTotal = 0;
  for (size_t i = 0; i < FaceSteps.size(); ++i) {
    const FaceStep& step = FaceSteps[i];
    step.draw(canvas, face);
    const Image x11{canvas.Width(), canvas.Height(), canvas.ReadPixels(Rect{0, 0, canvas.Width(), canvas.Height()})};
    char name[16];
    std::snprintf(name, sizeof name, "%02zu.ppm", i + 1);
    const Image gdi = ReadPpm(dir / ("gdi-" + std::string(name)));
    ASSERT_EQ(gdi.width, x11.width) << "no image of step " << i + 1 << " (" << step.what << ") from Windows";
    ASSERT_EQ(gdi.height, x11.height);

    int outside = 0;
    int inside = 0;
    std::ostringstream first;
    Image diff = x11;
    for (int y = 0; y < x11.height; ++y) {
      for (int x = 0; x < x11.width; ++x) {
        const size_t k = static_cast<size_t>(y) * x11.width + x;
        const bool differs = x11.pixels[k] != gdi.pixels[k];
        diff.pixels[k] = differs ? RGBColor(255, 0, 0) : inNumeral[k] ? RGBColor(64, 64, 64) : clBlack;
        if (!differs) continue;
        if (inNumeral[k]) {
          ++inside;
        } else if (++outside <= 8) {
          first << " (" << x << ", " << y << ") X11 " << Rgb(x11.pixels[k]) << " GDI " << Rgb(gdi.pixels[k]) << ";";
        }
      }
    }
    std::printf("step %2zu, %-42s differing pixels: %5d outside the numerals, %5d inside\n", i + 1, step.what,
                outside, inside);
    outsideTotal += outside;
    insideTotal += inside;
    EXPECT_EQ(outside, 0) << "step " << i + 1 << " (" << step.what << "), first differences:" << first.str()
                          << " images in " << dir;
    WritePpm(dir / ("x11-" + std::string(name)), x11);
    WritePpm(dir / ("diff-" + std::string(name)), diff);
  }
  std::printf("all steps: %ld differing pixels outside the numerals, %ld inside\n", outsideTotal, insideTotal);
}

}  // namespace
