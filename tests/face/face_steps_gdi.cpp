// Draws on a GdiCanvas of the meter's client size, as the Windows build's
// meter draws its face, one part of face_steps.h, and writes the canvas as
// a binary PPM after each drawing:
//   face_steps_gdi.exe steps OUTDIR    the steps: OUTDIR/gdi-01.ppm, gdi-02.ppm, ...
//   face_steps_gdi.exe needles OUTDIR  the needles on their own at each of
//                                      NeedleReadings: OUTDIR/gdi-RRR.ppm
//   face_steps_gdi.exe lamps OUTDIR    the lamps on their own:
//                                      OUTDIR/gdi-W-lit.ppm, gdi-W-dark.ppm
//                                      for outline width W
// The Linux build's gdi_match_test.cpp runs it under Wine and compares the
// images with X11's drawing of the same.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/gdi_canvas.h"
#include "tests/face/face_steps.h"

namespace {

bool WriteCanvas(const GdiCanvas& canvas, const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) {
    std::perror(path.string().c_str());
    return false;
  }
  const std::vector<ColourNumber> pixels = canvas.ReadPixels(Rect{0, 0, canvas.Width(), canvas.Height()});
  std::fprintf(f, "P6\n%d %d\n255\n", canvas.Width(), canvas.Height());
  std::vector<unsigned char> bytes;
  bytes.reserve(pixels.size() * 3);
  for (ColourNumber c : pixels) {
    bytes.push_back(static_cast<unsigned char>(RedOf(c)));
    bytes.push_back(static_cast<unsigned char>(GreenOf(c)));
    bytes.push_back(static_cast<unsigned char>(BlueOf(c)));
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "%s: could not write\n", path.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string part = argc == 3 ? argv[1] : "";
  if (part != "steps" && part != "needles" && part != "lamps") {
    std::fprintf(stderr, "usage: face_steps_gdi steps|needles|lamps OUTDIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  std::error_code error;
  std::filesystem::create_directories(dir, error);

  GdiCanvas canvas(FaceStepsCanvasWidth, FaceStepsCanvasHeight);
  char name[32];
  if (part == "steps") {
    FaceState face;
    int n = 0;
    for (const FaceStep& step : FaceSteps) {
      step.draw(canvas, face);
      std::snprintf(name, sizeof name, "gdi-%02d.ppm", ++n);
      if (!WriteCanvas(canvas, dir / name)) return 1;
    }
  } else if (part == "needles") {
    for (int reading : NeedleReadings) {
      DrawNeedlesAlone(canvas, reading);
      std::snprintf(name, sizeof name, "gdi-%03d.ppm", reading);
      if (!WriteCanvas(canvas, dir / name)) return 1;
    }
  } else {
    for (LampAlone lamp : LampsAlone) {
      DrawLampsAlone(canvas, lamp);
      std::snprintf(name, sizeof name, "gdi-%d-%s.ppm", lamp.outlineWidth, lamp.lit ? "lit" : "dark");
      if (!WriteCanvas(canvas, dir / name)) return 1;
    }
  }
  return 0;
}
