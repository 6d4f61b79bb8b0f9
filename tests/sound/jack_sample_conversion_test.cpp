// JACK's float samples to the meter's 16 bits, against what PulseAudio 16.1
// gives for the same floats: played as float32le into the test server's null
// sink (pacat) and recorded as s16le from its monitor (parec), at 100 %
// volume. The expected values below are those recordings'.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/linux/sound/jack/sample_conversion.h"

namespace {

struct Case {
  float sample;
  int16_t expected;
};
constexpr float Step = 1.0f / 32768;
const Case Cases[] = {
    // Exact steps.
    {0.0f, 0},
    {-0.0f, 0},
    {0.5f, 16384},
    {-0.5f, -16384},
    {0.75f, 24576},
    {Step, 1},
    {-Step, -1},
    // Full scale: 1.0 is one step over the largest sample, -1.0 the
    // smallest.
    {1.0f, 32767},
    {-1.0f, -32768},
    {32767 * Step, 32767},
    {0.99999f, 32767},
    // Beyond full scale: clipped.
    {1.0000001f, 32767},
    {-1.0000001f, -32768},
    {1.5f, 32767},
    {-1.5f, -32768},
    {2.0f, 32767},
    {-2.0f, -32768},
    {65535.99f, 32767},
    // A product beyond the 32-bit integers, and what is not a number:
    // the smallest sample, whatever the sign.
    {65536.0f, -32768},
    {-65536.0f, -32768},
    {1e9f, -32768},
    {-1e9f, -32768},
    {std::numeric_limits<float>::infinity(), -32768},
    {-std::numeric_limits<float>::infinity(), -32768},
    {std::numeric_limits<float>::quiet_NaN(), -32768},
    // Halves go to the even neighbour, either sign.
    {0.5f * Step, 0},
    {-0.5f * Step, 0},
    {1.5f * Step, 2},
    {-1.5f * Step, -2},
    {2.5f * Step, 2},
    {-2.5f * Step, -2},
    {32766.5f * Step, 32766},
    {-32767.5f * Step, -32768},
    {32767.5f * Step, 32767},
    // Otherwise to the nearest.
    {2.49f * Step, 2},
    {2.51f * Step, 3},
    {-2.49f * Step, -2},
    {-2.51f * Step, -3},
    // The smallest floats.
    {1e-30f, 0},
    {-std::numeric_limits<float>::denorm_min(), 0},
};

TEST(FloatToS16, GivesWhatPulseAudioGives) {
  for (const Case& c : Cases) EXPECT_EQ(FloatToS16(c.sample), c.expected) << "sample " << c.sample;
}

// ConvertFrames takes eight samples at a time where it can, and the rest
// one by one: every case, shifted through every place of the eight and
// into the rest, gives the same.
TEST(ConvertFrames, GivesWhatPulseAudioGivesAtEveryPlace) {
  constexpr size_t count = std::size(Cases);
  for (size_t shift = 0; shift < 9; ++shift) {
    std::vector<float> in(shift, 0.25f);
    for (const Case& c : Cases) in.push_back(c.sample);
    if (in.size() % 2 != 0) in.push_back(0.25f);
    std::vector<char> out(2 * in.size(), 0x55);
    ConvertFrames(in.data(), in.size() / 2, out.data());
    for (size_t k = 0; k < count; ++k) {
      const size_t at = 2 * (shift + k);
      const unsigned low = static_cast<uint8_t>(out[at]);
      const unsigned high = static_cast<uint8_t>(out[at + 1]);
      const auto got = static_cast<int16_t>(low | high << 8);
      EXPECT_EQ(got, Cases[k].expected) << "sample " << Cases[k].sample << " at " << shift + k;
    }
  }
}

TEST(ConvertFrames, WritesLittleEndianFramesAThenB) {
  const float in[] = {0.5f, -1.0f, -0.5f / 32768, 1.0f};
  std::vector<char> out(8, 0x55);
  ConvertFrames(in, 2, out.data());
  const std::vector<char> expected{0x00, 0x40, 0x00, static_cast<char>(0x80), 0x00, 0x00,
                                   static_cast<char>(0xff), 0x7f};
  EXPECT_EQ(out, expected);
}

}  // namespace
