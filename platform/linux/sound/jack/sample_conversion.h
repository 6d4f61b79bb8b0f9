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

// frames interleaved stereo float frames as 16-bit little-endian frames, A
// then B, at out (4 bytes a frame).
inline void ConvertFrames(const float* in, size_t frames, char* out) {
  for (size_t i = 0; i < 2 * frames; ++i) {
    const auto bits = static_cast<uint16_t>(FloatToS16(in[i]));
    out[2 * i] = static_cast<char>(bits & 0xff);
    out[2 * i + 1] = static_cast<char>(bits >> 8);
  }
}
