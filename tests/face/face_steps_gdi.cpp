// Draws the steps of face_steps.h on a GdiCanvas of the meter's client size,
// as the Windows build's meter draws its face, and writes the canvas after
// each step as a binary PPM: OUTDIR/gdi-01.ppm, gdi-02.ppm, ... The Linux
// build's gdi_match_test.cpp runs it under Wine and compares the images with
// X11's drawing of the same steps.
//   face_steps_gdi.exe OUTDIR
#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/gdi_canvas.h"
#include "tests/face/face_steps.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: face_steps_gdi OUTDIR\n");
    return 2;
  }
  GdiCanvas canvas(FaceStepsCanvasWidth, FaceStepsCanvasHeight);
  FaceState face;
  int n = 0;
  for (const FaceStep& step : FaceSteps) {
    step.draw(canvas, face);
    char name[32];
    std::snprintf(name, sizeof name, "/gdi-%02d.ppm", ++n);
    const std::string path = argv[1] + std::string(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      return 1;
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
      std::fprintf(stderr, "%s: could not write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
