// Draws the steps of face_steps.h on a GdiCanvas of the meter's client size,
// as the Windows build's meter draws its face, and writes the canvas after
// each step as a binary PPM: OUTDIR/gdi-01.ppm, gdi-02.ppm, ...; then the
// needles on their own at each of NeedleReadings (OUTDIR/needles/gdi-RRR.ppm)
// and the lamps on their own (OUTDIR/lamps/gdi-W-lit.ppm, gdi-W-dark.ppm
// for outline width W). The Linux build's gdi_match_test.cpp runs it under
// Wine and compares the images with X11's drawing of the same.
//   face_steps_gdi.exe OUTDIR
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: face_steps_gdi OUTDIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir / "needles", error);
  std::filesystem::create_directories(dir / "lamps", error);

  GdiCanvas canvas(FaceStepsCanvasWidth, FaceStepsCanvasHeight);
  FaceState face;
  char name[32];
  int n = 0;
  for (const FaceStep& step : FaceSteps) {
    step.draw(canvas, face);
    std::snprintf(name, sizeof name, "gdi-%02d.ppm", ++n);
    if (!WriteCanvas(canvas, dir / name)) return 1;
  }
  for (int reading : NeedleReadings) {
    DrawNeedlesAlone(canvas, reading);
    std::snprintf(name, sizeof name, "gdi-%03d.ppm", reading);
    if (!WriteCanvas(canvas, dir / "needles" / name)) return 1;
  }
  for (LampAlone lamp : LampsAlone) {
    DrawLampsAlone(canvas, lamp);
    std::snprintf(name, sizeof name, "gdi-%d-%s.ppm", lamp.outlineWidth, lamp.lit ? "lit" : "dark");
    if (!WriteCanvas(canvas, dir / "lamps" / name)) return 1;
  }
  return 0;
}
