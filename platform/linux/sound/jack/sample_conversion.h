// JACK's float samples as the meter's 16-bit ones, converted the way
// PulseAudio converts them, so that the same sound reads the same on JACK
// and through the PulseAudio protocol.
//
// What PulseAudio does (played as float32 into a null sink and recorded as
// s16 from its monitor): the sample times 32768, rounded to the nearest
// integer with halves to the even neighbour, then held to -32768 ... 32767.
// So 1.0 gives 32767 and -1.0 gives -32768, and anything beyond them clips.
// A sample whose product leaves the 32-bit integer range (65536.0 and more
// either way, the infinities) and NaN give -32768: full scale either way,
// which is what such a sample means to a meter.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline int16_t FloatToS16(float sample) {
  const float scaled = sample * 32768.0f;  // exact: a power of two
  if (!(std::fabs(scaled) < 2147483648.0f)) return INT16_MIN;
  if (scaled >= 32767.0f) return INT16_MAX;
  if (scaled <= -32768.0f) return INT16_MIN;
  // Nearest, halves to even, whatever the floating-point rounding mode: both
  // the floor and the remainder are exact in float at these magnitudes.
  const float below = std::floor(scaled);
  const float rest = scaled - below;
  auto n = static_cast<int32_t>(below);
  if (rest > 0.5f || (rest == 0.5f && (n & 1) != 0)) ++n;
  return static_cast<int16_t>(n);
}

#if defined(__SSE2__)
// Four samples as FloatToS16 converts each, in the four 32-bit lanes, with
// no branch on their values: a sine's samples make the scalar code's
// branches hard to predict. Truncation toward zero, like the floor above,
// does not depend on the rounding mode, and the remainder is as exact.
inline __m128i FloatToS16x4(__m128 sample) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 lowest = _mm_set1_ps(-32768.0f);
  const __m128i one = _mm_set1_epi32(1);
  const __m128 scaled = _mm_mul_ps(sample, _mm_set1_ps(32768.0f));
  // Beyond the 32-bit integers, and NaN: the smallest sample.
  const __m128 inRange = _mm_cmplt_ps(_mm_and_ps(scaled, magnitude), _mm_set1_ps(2147483648.0f));
  const __m128 clipped = _mm_min_ps(_mm_max_ps(scaled, lowest), _mm_set1_ps(32767.0f));
  const __m128 held = _mm_or_ps(_mm_and_ps(inRange, clipped), _mm_andnot_ps(inRange, lowest));
  const __m128i towardZero = _mm_cvttps_epi32(held);
  const __m128 rest = _mm_and_ps(_mm_sub_ps(held, _mm_cvtepi32_ps(towardZero)), magnitude);
  // Away from zero past a half, and at a half when that makes it even.
  const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(towardZero, one), one);
  const __m128i away = _mm_or_si128(_mm_castps_si128(_mm_cmpgt_ps(rest, _mm_set1_ps(0.5f))),
                                    _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(rest, _mm_set1_ps(0.5f))), odd));
  const __m128i awayStep = _mm_or_si128(_mm_srai_epi32(_mm_castps_si128(held), 31), one);  // -1 or 1
  return _mm_add_epi32(towardZero, _mm_and_si128(away, awayStep));
}
#endif

// frames interleaved stereo float frames as 16-bit little-endian frames, A
// then B, at out (4 bytes a frame). Where SSE2 is there (every x86-64),
// eight samples at a time: the same integers as FloatToS16 gives, for every
// float, at about a fifth of the time.
inline void ConvertFrames(const float* in, size_t frames, char* out) {
  const size_t samples = 2 * frames;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= samples; i += 8) {
    // Saturation changes nothing: every lane is within the 16 bits. x86 is
    // little-endian, so the lanes are stored low byte first.
    const __m128i eight = _mm_packs_epi32(FloatToS16x4(_mm_loadu_ps(in + i)),
                                          FloatToS16x4(_mm_loadu_ps(in + i + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), eight);
  }
#endif
  for (; i < samples; ++i) {
    const auto bits = static_cast<uint16_t>(FloatToS16(in[i]));
    out[2 * i] = static_cast<char>(bits & 0xff);
    out[2 * i + 1] = static_cast<char>(bits >> 8);
  }
}
