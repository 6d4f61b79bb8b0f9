// Block analysis: one capture buffer of stereo frames reduced to the two
// quasi-peak envelope values that the dials show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int FramesPerBuffer = 600;   // 12.5 ms at 48 000 frames/s
inline constexpr int BytesPerFrame = 4;       // A then B, 16-bit LE each
inline constexpr int BytesPerBuffer = FramesPerBuffer * BytesPerFrame;
// The last three frames of every buffer take no part. The meter has always
// read 597 frames a buffer, and its scale, its overload threshold and the
// readings people compare with it (quorvel-analyse's among them) are those
// of that count; reading all 600 would move them. Little is lost: the
// envelope closes a twentieth of its gap per frame, so three more frames
// could raise it by at most a seventh of the gap (1 - (19/20)^3), and they
// are 62 us of every 12.5 ms, far below the envelope's rise time of about
// 0.4 ms. Only a click that lies wholly within them goes unseen.
inline constexpr int AnalysedFrames = 597;

// The envelope peaks of one buffer: A (or M) and B (or S), never negative.
struct BlockPeaks {
  int32_t PeakA = 0;
  int32_t PeakB = 0;
  friend bool operator==(const BlockPeaks&, const BlockPeaks&) = default;
};

// What the dials show: the two input channels, or mid and side formed from
// them under one of the two M-S laws.
enum class ChannelMode {
  AB,               // A (left) and B (right)
  MidSideMinus6dB,  // "M = (A+B) - 6dB": M = (A+B)/2, S = (A-B)/2
  MidSideMinus3dB,  // "M = (A+B) - 3dB": M and S scaled by 100/141
};

// M and S under the chosen law.
constexpr ChannelMode MidSideMode(bool minus6dBLaw) {
  return minus6dBLaw ? ChannelMode::MidSideMinus6dB : ChannelMode::MidSideMinus3dB;
}

// Reads the first 597 frames of a 2400-byte capture buffer.
BlockPeaks AnalyseBlock(std::span<const uint8_t, BytesPerBuffer> frames, ChannelMode mode);

// AnalyseBlock of each of peaks.size() capture buffers that lie one after
// the other in `buffers`, with the same results. For a recording analysed
// ahead: on x86-64 the envelopes of sixteen buffers are followed side by
// side in vector registers.
void AnalyseBlocks(std::span<const uint8_t> buffers, ChannelMode mode, std::span<BlockPeaks> peaks);
