#include "metering/block_analysis.h"

namespace {

inline int32_t SampleAt(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline int32_t Magnitude(int32_t x) { return x < 0 ? -x : x; }

// The envelope closes a twentieth of its gap to a higher magnitude per frame
// (truncated) and never falls within a block. Written without a branch: on
// programme material the comparison goes either way from frame to frame.
inline void Follow(int32_t& env, int32_t magnitude) {
  const int32_t gap = magnitude - env;
  const int32_t rise = static_cast<int32_t>(static_cast<uint32_t>(gap) / 20u);
  env += gap > 0 ? rise : 0;
}

template <typename Magnitudes>
BlockPeaks Envelope(const uint8_t* frames, Magnitudes magnitudes) {
  int32_t envA = 0;
  int32_t envB = 0;
  for (int k = 0; k < AnalysedFrames; ++k) {
    const uint8_t* frame = frames + k * BytesPerFrame;
    const int32_t a = SampleAt(frame);
    const int32_t b = SampleAt(frame + 2);
    int32_t u;
    int32_t v;
    magnitudes(a, b, u, v);
    Follow(envA, u);
    Follow(envB, v);
  }
  return {envA, envB};
}

}  // namespace

BlockPeaks AnalyseBlock(std::span<const uint8_t, BytesPerBuffer> frames, ChannelMode mode) {
  const uint8_t* data = frames.data();
  switch (mode) {
    case ChannelMode::AB:
      return Envelope(data, [](int32_t a, int32_t b, int32_t& u, int32_t& v) {
        u = Magnitude(a);
        v = Magnitude(b);
      });
    case ChannelMode::MidSideMinus6dB:
      return Envelope(data, [](int32_t a, int32_t b, int32_t& u, int32_t& v) {
        u = Magnitude((a + b) / 2);
        v = Magnitude((a - b) / 2);
      });
    case ChannelMode::MidSideMinus3dB:
      break;
  }
  // M divides first and then scales (a multiple of 100), S scales first and
  // then divides.
  return Envelope(data, [](int32_t a, int32_t b, int32_t& u, int32_t& v) {
    u = Magnitude(((a + b) / 141) * 100);
    v = Magnitude(((a - b) * 100) / 141);
  });
}
