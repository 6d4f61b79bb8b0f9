// Block analysis: one capture buffer of stereo frames reduced to the two
// quasi-peak envelope values that the dials show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int FramesPerBuffer = 600;   // 12.5 ms at 48 000 frames/s
inline constexpr int BytesPerFrame = 4;       // A then B, 16-bit LE each
inline constexpr int BytesPerBuffer = FramesPerBuffer * BytesPerFrame;
inline constexpr int AnalysedFrames = 597;    // the last three frames take no part

// The envelope peaks of one buffer: A (or M) and B (or S), never negative.
struct BlockPeaks {
  int32_t PeakA = 0;
  int32_t PeakB = 0;
  friend bool operator==(const BlockPeaks&, const BlockPeaks&) = default;
};

// Reads the first 597 frames of a 2400-byte capture buffer.
//   midSide false: the dials show A and B.
//   midSide true:  M and S, under the -6 dB law (minus6dBLaw true) or the -3 dB law.
BlockPeaks AnalyseBlock(std::span<const uint8_t, BytesPerBuffer> frames, bool midSide,
                        bool minus6dBLaw);
