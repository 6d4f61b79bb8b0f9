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

// Sixteen-bit lanes hold every magnitude (at most 32768 for A and B, 46499
// for M and S under the -3 dB law) and every envelope. A vector holds one
// frame of four buffers: A (or M) and B (or S) of buffer 0, then of buffers
// 1, 2 and 3.
constexpr int BuffersPerGroup = 4;
constexpr int GroupsSideBySide = 4;
constexpr int BuffersSideBySide = BuffersPerGroup * GroupsSideBySide;

inline __m128i Splat(int value) { return _mm_set1_epi16(static_cast<short>(value)); }

// |x| of signed lanes, as unsigned lanes (-32768 gives 32768).
inline __m128i Magnitude(__m128i x) {
  const __m128i sign = _mm_srai_epi16(x, 15);
  return _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
}

// x / 20, truncated, for any unsigned lane: the high half of x * 52429,
// shifted right by 4.
inline __m128i DivideBy20(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, Splat(52429)), 4); }
// x / 141, truncated, for any unsigned lane: the high half of x * 59494,
// shifted right by 7.
inline __m128i DivideBy141(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, Splat(59494)), 7); }

// The envelope closes a twentieth of its gap to a higher magnitude; the
// saturating subtraction makes a negative gap no rise.
inline __m128i Follow(__m128i env, __m128i magnitude) {
  return _mm_add_epi16(env, DivideBy20(_mm_subs_epu16(magnitude, env)));
}

// Four frame vectors of A and B become their magnitudes, in place.
struct MagnitudesAB {
  void operator()(__m128i frames[4]) const {
    for (int k = 0; k < 4; ++k) frames[k] = Magnitude(frames[k]);
  }
};

// M and S are worked out on A and B gathered from two frame vectors (eight
// lanes of A, eight of B), then laid out again as the frames were.
template <typename MidSide>
void MidSideOfFramePairs(__m128i frames[4], MidSide midSide) {
  const auto a = [](__m128i frame) { return _mm_srai_epi32(_mm_slli_epi32(frame, 16), 16); };
  const auto b = [](__m128i frame) { return _mm_srai_epi32(frame, 16); };
  for (int k = 0; k < 4; k += 2) {
    __m128i mid;
    __m128i side;
    midSide(_mm_packs_epi32(a(frames[k]), a(frames[k + 1])), _mm_packs_epi32(b(frames[k]), b(frames[k + 1])), mid,
            side);
    frames[k] = _mm_unpacklo_epi16(mid, side);
    frames[k + 1] = _mm_unpackhi_epi16(mid, side);
  }
}

// (A+B)/2 and (A-B)/2, truncated towards zero, without leaving 16 bits:
// with a = 2p + i and b = 2q + j (p, q the arithmetic halves), the floors
// are p + q + (i & j) and p - q - (j & ~i); an odd negative sum or
// difference then goes up by one.
inline __m128i HalfSumFloor(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(a, 1), _mm_srai_epi16(b, 1)),
                       _mm_and_si128(_mm_and_si128(a, b), Splat(1)));
}
inline __m128i TowardZero(__m128i floor, __m128i odd) {
  return _mm_add_epi16(floor, _mm_and_si128(odd, _mm_srli_epi16(floor, 15)));
}

struct MagnitudesMidSideMinus6dB {
  void operator()(__m128i frames[4]) const {
    MidSideOfFramePairs(frames, [](__m128i a, __m128i b, __m128i& mid, __m128i& side) {
      const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), Splat(1));
      mid = Magnitude(TowardZero(HalfSumFloor(a, b), odd));
      side = Magnitude(TowardZero(_mm_sub_epi16(_mm_sub_epi16(_mm_srai_epi16(a, 1), _mm_srai_epi16(b, 1)),
                                                _mm_and_si128(_mm_andnot_si128(a, b), Splat(1))),
                                  odd));
    });
  }
};

// |M| = (|A+B| / 141) * 100 and |S| = (|A-B| * 100) / 141, the divisions
// truncated; the latter as 100 q + (100 r) / 141 with |A-B| = 141 q + r.
// |A+B| = 65536 (both at -32768) is taken as 65535: the same quotient.
struct MagnitudesMidSideMinus3dB {
  void operator()(__m128i frames[4]) const {
    MidSideOfFramePairs(frames, [](__m128i a, __m128i b, __m128i& mid, __m128i& side) {
      const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), Splat(1));
      const __m128i floor = HalfSumFloor(a, b);  // A+B = 2 floor + odd
      const __m128i negative = _mm_srai_epi16(floor, 15);
      const __m128i minusFloor = _mm_sub_epi16(_mm_setzero_si128(), floor);
      const __m128i sumIfNegative = _mm_subs_epu16(_mm_adds_epu16(minusFloor, minusFloor), odd);
      const __m128i sumIfNot = _mm_add_epi16(_mm_slli_epi16(floor, 1), odd);
      const __m128i sum =
          _mm_or_si128(_mm_and_si128(negative, sumIfNegative), _mm_andnot_si128(negative, sumIfNot));
      mid = _mm_mullo_epi16(DivideBy141(sum), Splat(100));

      const __m128i difference = _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
      const __m128i q = DivideBy141(difference);
      const __m128i r = _mm_sub_epi16(difference, _mm_mullo_epi16(q, Splat(141)));
      side = _mm_add_epi16(_mm_mullo_epi16(q, Splat(100)), DivideBy141(_mm_mullo_epi16(r, Splat(100))));
    });
  }
};

// Frames 4q ... 4q+3 of four buffers, as four vectors of one frame each.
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

template <typename Magnitudes>
void AnalyseSixteen(const uint8_t* buffers, BlockPeaks* peaks, Magnitudes magnitudes) {
  __m128i env[GroupsSideBySide];
  for (__m128i& e : env) e = _mm_setzero_si128();
  constexpr int WholeQuads = AnalysedFrames / 4;  // 149: frames 0 ... 595
  for (int q = 0; q < WholeQuads; ++q) {
    for (int g = 0; g < GroupsSideBySide; ++g) {
      __m128i frames[4];
      FrameQuad(buffers + g * BuffersPerGroup * BytesPerBuffer, q, frames);
      magnitudes(frames);
      for (const __m128i& magnitude : frames) env[g] = Follow(env[g], magnitude);
    }
  }
  static_assert(AnalysedFrames == 4 * WholeQuads + 1, "one frame after the whole quads");
  for (int g = 0; g < GroupsSideBySide; ++g) {
    __m128i frames[4];
    FrameQuad(buffers + g * BuffersPerGroup * BytesPerBuffer, WholeQuads, frames);
    magnitudes(frames);
    env[g] = Follow(env[g], frames[0]);
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), env[g]);
    for (int b = 0; b < BuffersPerGroup; ++b) peaks[g * BuffersPerGroup + b] = {lanes[2 * b], lanes[2 * b + 1]};
  }
}

void AnalyseSixteen(const uint8_t* buffers, BlockPeaks* peaks, ChannelMode mode) {
  switch (mode) {
    case ChannelMode::AB:
      return AnalyseSixteen(buffers, peaks, MagnitudesAB{});
    case ChannelMode::MidSideMinus6dB:
      return AnalyseSixteen(buffers, peaks, MagnitudesMidSideMinus6dB{});
    case ChannelMode::MidSideMinus3dB:
      return AnalyseSixteen(buffers, peaks, MagnitudesMidSideMinus3dB{});
  }
}

}  // namespace
#endif

void AnalyseBlocks(std::span<const uint8_t> buffers, ChannelMode mode, std::span<BlockPeaks> peaks) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + BuffersSideBySide <= peaks.size(); i += BuffersSideBySide) {
    AnalyseSixteen(buffers.data() + i * BytesPerBuffer, peaks.data() + i, mode);
  }
#endif
  for (; i < peaks.size(); ++i) {
    peaks[i] = AnalyseBlock(buffers.subspan(i * BytesPerBuffer).first<BytesPerBuffer>(), mode);
  }
}
