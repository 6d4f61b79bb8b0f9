// What a canvas has drawn since it last showed its changes: the bounding box
// of every operation, kept so that only that box is copied to the window.
#pragma once

#include <algorithm>
#include <span>

#include "face/canvas.h"

inline bool IsEmpty(Rect r) { return r.right <= r.left || r.bottom <= r.top; }

inline Rect Intersect(Rect a, Rect b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

inline Rect Union(Rect a, Rect b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The pixels a pen of this width can touch around a point: half the width and
// the round end, with a pixel to spare.
inline int PenReach(int width) { return std::max(width, 1) / 2 + 2; }

// The box around the points, widened by reach on every side.
inline Rect Around(std::span<const Point> points, int reach) {
  Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (Point p : points) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return Rect{r.left - reach, r.top - reach, r.right + reach + 1, r.bottom + reach + 1};
}

class Damage {
 public:
  // An operation touched r: within the image of this size and, while a clip
  // is set, within the clip.
  void Add(Rect r, int width, int height, const Rect* clip) {
    r = Intersect(r, Rect{0, 0, width, height});
    if (clip != nullptr) r = Intersect(r, *clip);
    if (!IsEmpty(r)) box_ = Union(box_, r);
  }
  // The box of everything added since the last call (empty when nothing
  // was); the record starts afresh.
  Rect Take() {
    const Rect r = box_;
    box_ = Rect{};
    return r;
  }

 private:
  Rect box_{};
};
