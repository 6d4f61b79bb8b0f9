#include "metering/block_analysis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
namespace {

// Sixteen-bit lanes hold every magnitude of A and B (at most 32768) and every
// envelope. The rise, gap / 20 truncated, is the high half of gap * 52429
// shifted right by 4: the same for every gap below 65536. A negative gap is
// no rise: the saturating subtraction makes it 0.
constexpr int BuffersPerGroup = 4;  // a vector: A and B of four buffers
constexpr int GroupsSideBySide = 4;
constexpr int BuffersSideBySide = BuffersPerGroup * GroupsSideBySide;

inline __m128i FollowLanes(__m128i env, __m128i frames) {
  const __m128i sign = _mm_srai_epi16(frames, 15);
  const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(frames, sign), sign);  // 32768 as unsigned
  const __m128i gap = _mm_subs_epu16(magnitude, env);
  const __m128i rise = _mm_srli_epi16(_mm_mulhi_epu16(gap, _mm_set1_epi16(static_cast<short>(52429))), 4);
  return _mm_add_epi16(env, rise);
}

// Frames 4q ... 4q+3 of four buffers, as four vectors of one frame each:
// lanes A and B of buffer 0, then of buffers 1, 2 and 3.
inline void FrameQuad(const uint8_t* group, int q, __m128i out[4]) {
  const auto load = [&](int buffer) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + buffer * BytesPerBuffer + 16 * q));
  };
  const __m128i v0 = load(0), v1 = load(1), v2 = load(2), v3 = load(3);
  const __m128i low01 = _mm_unpacklo_epi32(v0, v1), low23 = _mm_unpacklo_epi32(v2, v3);
  const __m128i high01 = _mm_unpackhi_epi32(v0, v1), high23 = _mm_unpackhi_epi32(v2, v3);
  out[0] = _mm_unpacklo_epi64(low01, low23);
  out[1] = _mm_unpackhi_epi64(low01, low23);
  out[2] = _mm_unpacklo_epi64(high01, high23);
  out[3] = _mm_unpackhi_epi64(high01, high23);
}

void AnalyseSixteenAB(const uint8_t* buffers, BlockPeaks* peaks) {
  __m128i env[GroupsSideBySide];
  for (__m128i& e : env) e = _mm_setzero_si128();
  constexpr int WholeQuads = AnalysedFrames / 4;  // 149: frames 0 ... 595
  for (int q = 0; q < WholeQuads; ++q) {
    for (int g = 0; g < GroupsSideBySide; ++g) {
      __m128i frames[4];
      FrameQuad(buffers + g * BuffersPerGroup * BytesPerBuffer, q, frames);
      for (const __m128i& frame : frames) env[g] = FollowLanes(env[g], frame);
    }
  }
  static_assert(AnalysedFrames == 4 * WholeQuads + 1, "one frame after the whole quads");
  for (int g = 0; g < GroupsSideBySide; ++g) {
    __m128i frames[4];
    FrameQuad(buffers + g * BuffersPerGroup * BytesPerBuffer, WholeQuads, frames);
    env[g] = FollowLanes(env[g], frames[0]);
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), env[g]);
    for (int b = 0; b < BuffersPerGroup; ++b) peaks[g * BuffersPerGroup + b] = {lanes[2 * b], lanes[2 * b + 1]};
  }
}

}  // namespace
#endif

void AnalyseBlocks(std::span<const uint8_t> buffers, ChannelMode mode, std::span<BlockPeaks> peaks) {
  size_t i = 0;
#if defined(__SSE2__)
  if (mode == ChannelMode::AB) {
    for (; i + BuffersSideBySide <= peaks.size(); i += BuffersSideBySide) {
      AnalyseSixteenAB(buffers.data() + i * BytesPerBuffer, peaks.data() + i);
    }
  }
#endif
  for (; i < peaks.size(); ++i) {
    peaks[i] = AnalyseBlock(buffers.subspan(i * BytesPerBuffer).first<BytesPerBuffer>(), mode);
  }
}
