// Capture buffers for the tests: 600 frames of a square wave.
#pragma once

#include <cstdint>
#include <vector>

#include "metering/block_analysis.h"

// Every A sample +-a and every B sample +-b, the sign flipping every 24 frames.
inline std::vector<uint8_t> SquareFrames(int16_t a, int16_t b) {
  std::vector<uint8_t> frames;
  for (int k = 0; k < FramesPerBuffer; ++k) {
    const int sign = (k / 24) % 2 ? -1 : 1;
    for (int16_t s : {static_cast<int16_t>(sign * a), static_cast<int16_t>(sign * b)}) {
      frames.push_back(static_cast<uint8_t>(s & 0xff));
      frames.push_back(static_cast<uint8_t>((s >> 8) & 0xff));
    }
  }
  return frames;
}
