// A canvas's pixels read back as one image, and what the face tests ask of
// such an image: a pixel, a colour written out for a failure message, the
// box of the pixels that have some colour. Shared by the face tests of both
// builds (the canvas type is the test's: X11Canvas or GdiCanvas).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "face/canvas.h"

struct FaceImage {
  int width = 0;
  int height = 0;
  std::vector<ColourNumber> pixels;
  ColourNumber At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  ColourNumber At(Point p) const { return At(p.x, p.y); }
  bool Inside(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
  friend bool operator==(const FaceImage&, const FaceImage&) = default;
};

// Every pixel of the canvas.
template <class AnyCanvas>
FaceImage Snap(const AnyCanvas& canvas) {
  return FaceImage{canvas.Width(), canvas.Height(), canvas.ReadPixels(Rect{0, 0, canvas.Width(), canvas.Height()})};
}

// "(r,g,b)", so that a failed comparison of two colours says which.
inline std::string Rgb(ColourNumber c) {
  return "(" + std::to_string(RedOf(c)) + "," + std::to_string(GreenOf(c)) + "," + std::to_string(BlueOf(c)) + ")";
}

// The bounding box of the pixels in r (within the image) that satisfy keep;
// empty (right < left) when there are none.
template <class Keep>
Rect BoxOf(const FaceImage& image, Rect r, Keep keep) {
  Rect box{r.right, r.bottom, r.left, r.top};
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (image.Inside(x, y) && keep(image.At(x, y))) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

// The image as a binary PPM, to look at after a failure (its folder made
// if need be).
inline void WritePpm(const std::filesystem::path& path, const FaceImage& image) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  for (ColourNumber c : image.pixels) f << char(RedOf(c)) << char(GreenOf(c)) << char(BlueOf(c));
}
