/*
 * Tests block analysis, which turns one buffer of interleaved 16-bit A and B frames into a
 * BlockPeaks pair per channel mode. Steady buffers pin the settled envelope, and single frames,
 * bursts and the ignored tail frames pin its attack. A randomized batch checks that AnalyseBlocks
 * over many buffers matches AnalyseBlock buffer by buffer. PutFrame and Steady build the inputs
 * byte by byte.
 */
#include "metering/block_analysis.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <random>
#include <vector>
#include <string>

namespace {

using Buffer = std::array<uint8_t, BytesPerBuffer>;

// Writes frame k as four little-endian bytes, A's sample first and then B's.
void PutFrame(Buffer& buffer, int k, int16_t a, int16_t b) {
  const auto ua = static_cast<uint16_t>(a);
  const auto ub = static_cast<uint16_t>(b);
  buffer[4 * k] = ua & 0xff;
  buffer[4 * k + 1] = ua >> 8;
  buffer[4 * k + 2] = ub & 0xff;
  buffer[4 * k + 3] = ub >> 8;
}

Buffer Steady(int16_t a, int16_t b) {
  Buffer buffer{};
  for (int k = 0; k < FramesPerBuffer; ++k) PutFrame(buffer, k, a, b);
  return buffer;
}

// A test-local mode enum that Analyse maps to ChannelMode.
enum Mode { AB, MS6, MS3 };

BlockPeaks Analyse(const Buffer& buffer, Mode mode) {
  return AnalyseBlock(buffer, mode == AB ? ChannelMode::AB : mode == MS6 ? ChannelMode::MidSideMinus6dB : ChannelMode::MidSideMinus3dB);
}

struct SteadyCase {
  const char* name;
  Mode mode;
  int16_t a, b;
  BlockPeaks expected;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyBlock : public testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyBlock, GivesTheSettledEnvelope) {
  const SteadyCase& c = GetParam();
  EXPECT_EQ(Analyse(Steady(c.a, c.b), c.mode), c.expected);
}

// A steady sample v settles 19 below its magnitude: 1000 gives 981 and -32768 gives 32749. Values
// under 20 give 0. The MS3 figures are pinned as the code computes them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SteadyBlock,
    testing::Values(
        SteadyCase{"silence_ab", AB, 0, 0, {0, 0}},
        SteadyCase{"silence_ms6", MS6, 0, 0, {0, 0}},
        SteadyCase{"silence_ms3", MS3, 0, 0, {0, 0}},
        SteadyCase{"a1000", AB, 1000, 0, {981, 0}},
        SteadyCase{"a_max", AB, 32767, 0, {32748, 0}},
        SteadyCase{"a_min", AB, -32768, 0, {32749, 0}},
        SteadyCase{"b_min", AB, 0, -32768, {0, 32749}},
        SteadyCase{"below_gap", AB, 19, -19, {0, 0}},
        SteadyCase{"gap20", AB, 20, 0, {1, 0}},
        SteadyCase{"gap40", AB, -40, 0, {21, 0}},
        SteadyCase{"ms6_mono", MS6, 1000, 1000, {981, 0}},
        SteadyCase{"ms6_antiphase", MS6, 1000, -1000, {0, 981}},
        SteadyCase{"ms6_small", MS6, 70, 70, {51, 0}},
        SteadyCase{"ms6_max", MS6, 32767, 32767, {32748, 0}},
        SteadyCase{"ms6_side_max", MS6, 32767, -32768, {0, 32748}},
        SteadyCase{"ms6_mid_min", MS6, -32768, -32768, {32749, 0}},
        SteadyCase{"ms3_mono", MS3, 1000, 1000, {1381, 0}},
        SteadyCase{"ms3_antiphase", MS3, 1000, -1000, {0, 1399}},
        SteadyCase{"ms3_small", MS3, 70, 70, {0, 0}},
        SteadyCase{"ms3_max", MS3, 32767, 32767, {46381, 0}},
        SteadyCase{"ms3_side_max", MS3, 32767, -32768, {0, 46459}},
        SteadyCase{"ms3_mid_negative", MS3, -1000, -1000, {1381, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only frames from AnalysedFrames onward are filled, and every mode must ignore them.
TEST(BlockAnalysis, IgnoresTheLastThreeFrames) {
  Buffer buffer{};
  for (int k = AnalysedFrames; k < FramesPerBuffer; ++k) PutFrame(buffer, k, 32767, -32768);
  for (Mode mode : {AB, MS6, MS3}) EXPECT_EQ(Analyse(buffer, mode), (BlockPeaks{0, 0}));
}

// One full-scale frame moves the envelope a twentieth of the way: 32767 / 20 is about 1638.
TEST(BlockAnalysis, OneLoudFrameClosesOneTwentieth) {
  Buffer buffer{};
  PutFrame(buffer, 0, 32767, -32768);
  EXPECT_EQ(Analyse(buffer, AB), (BlockPeaks{1638, 1638}));
}

// A 300-frame burst followed by silence gives the same peaks as a whole steady buffer, so the
// envelope holds within a block.
TEST(BlockAnalysis, EnvelopeNeverFallsWithinABlock) {
  Buffer buffer{};
  for (int k = 0; k < 300; ++k) PutFrame(buffer, k, 1000, 0);
  // Silence after the burst leaves the envelope where the burst put it.
  EXPECT_EQ(Analyse(buffer, AB), Analyse(Steady(1000, 0), AB));
}

// Analysing the same buffer as AB again after MS6 must give the first result, so no mode state
// carries between calls.
TEST(BlockAnalysis, ModeAppliesPerCallOnly) {
  const Buffer buffer = Steady(1000, -1000);
  EXPECT_EQ(Analyse(buffer, AB), (BlockPeaks{981, 981}));
  EXPECT_EQ(Analyse(buffer, MS6), (BlockPeaks{0, 981}));
  EXPECT_EQ(Analyse(buffer, AB), (BlockPeaks{981, 981}));
}

// Many buffers at once give, buffer by buffer, what AnalyseBlock gives:
// any number of buffers (whole groups of sixteen and the rest), each mode,
// on noise of every level, steady extremes, bursts, and gaps around the
// twentieth that rounds to nothing.
TEST(BlockAnalysis, ManyBuffersAtOnceGiveWhatEachGivesAlone) {
  // A fixed seed keeps the noise, and any failure it finds, repeatable.
  std::mt19937 random(19);
  std::vector<uint8_t> bytes;
  auto add = [&](const Buffer& buffer) { bytes.insert(bytes.end(), buffer.begin(), buffer.end()); };
  for (int i = 0; i < 40; ++i) {
    Buffer buffer{};
    // Levels are powers of two from 1 to 32768. Samples range over [-level, level - 1], so even
    // 32768 yields values from -32768 to 32767, which fit int16.
    const int level = 1 << (i % 16);  // 1 ... 32768
    std::uniform_int_distribution<int> sample(-level, level - 1);
    for (int k = 0; k < FramesPerBuffer; ++k) {
      PutFrame(buffer, k, static_cast<int16_t>(sample(random)), static_cast<int16_t>(sample(random)));
    }
    add(buffer);
  }
  add(Steady(32767, -32768));
  add(Steady(-32768, -32768));
  add(Steady(-32768, 32767));
  // 19 and -20 sit on either side of the smallest step that rounds to nothing.
  add(Steady(19, -20));
  add(Steady(0, 0));
  Buffer burst{};
  for (int k = 590; k < FramesPerBuffer; ++k) PutFrame(burst, k, -32768, 32767);
  add(burst);
  // 40 noise buffers plus 6 fixed ones.
  const size_t total = bytes.size() / BytesPerBuffer;  // 46

  for (Mode mode : {AB, MS6, MS3}) {
    const ChannelMode channels =
        mode == AB ? ChannelMode::AB : mode == MS6 ? ChannelMode::MidSideMinus6dB : ChannelMode::MidSideMinus3dB;
    // The counts cover none, one, just under, at and just over a group of sixteen, a larger
    // remainder and everything. Each count starts both at the front and at the end, so the last
    // buffer is reached too.
    for (size_t count : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, total}) {
      for (size_t first : {size_t{0}, total - count}) {
        std::vector<BlockPeaks> peaks(count);
        AnalyseBlocks(std::span(bytes).subspan(first * BytesPerBuffer, count * BytesPerBuffer), channels, peaks);
        for (size_t i = 0; i < count; ++i) {
          const auto buffer = std::span(bytes).subspan((first + i) * BytesPerBuffer).first<BytesPerBuffer>();
          EXPECT_EQ(peaks[i], AnalyseBlock(buffer, channels))
              << "mode " << mode << ", buffer " << first + i << " of " << count << " from " << first;
        }
      }
    }
  }
}

}  // namespace
