// The loudness of a recording measured in parts, cut where the analyser's
// threads cut it, against one pass over the whole: every figure the same
// (the integrated loudness and range to 0.001 LU, the momentary and
// short-term loudness of every 100 ms to 0.001 LU, the peaks exactly), on
// speech-like and music-like programme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "programme_material.h"
#include "tools/analyse/loudness.h"

namespace {

constexpr long Second = 48000;  // frames
// A part's own error is that of its filters starting from rest, about
// 1e-5 LU at each cut; a block counted twice or left out at each cut moves
// the integrated loudness by 1e-3 LU or more.
constexpr double Tolerance = 0.001;

// The recording measured in the parts between `cuts` (in seconds), each fed
// in pieces of an odd size, as a reader hands them over.
LoudnessFigures Measure(const std::vector<double>& samples, const std::vector<long>& cutSeconds) {
  const long frames = static_cast<long>(samples.size() / 2);
  std::vector<long> starts = {0};
  for (long cut : cutSeconds) starts.push_back(cut * Second);
  std::vector<LoudnessPart> parts;
  for (size_t i = 0; i < starts.size(); ++i) {
    const bool last = i + 1 == starts.size();
    parts.emplace_back(48000, starts[i], last ? frames : starts[i + 1], last);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    LoudnessPart& part = parts[i];
    EXPECT_EQ(part.Error(), "");
    const long end = i + 1 == parts.size() ? frames : starts[i + 1];
    for (long f = part.FirstFrame(); f < end;) {
      const long count = std::min(end - f, 7777L);
      part.Add(std::span(samples.data() + 2 * f, static_cast<size_t>(2 * count)));
      f += count;
    }
  }
  std::vector<LoudnessPart*> pointers;
  for (LoudnessPart& part : parts) pointers.push_back(&part);
  return CombineLoudness(pointers, frames);
}

void ExpectSameSeries(const std::vector<double>& parted, const std::vector<double>& whole, const std::string& what) {
  ASSERT_EQ(parted.size(), whole.size()) << what;
  long differing = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const bool same = std::isnan(whole[i]) ? std::isnan(parted[i])
                      : std::isinf(whole[i]) ? parted[i] == whole[i]
                                             : std::abs(parted[i] - whole[i]) <= Tolerance;
    if (!same && differing++ < 5) {
      ADD_FAILURE() << what << " at step " << i << ": " << parted[i] << " against " << whole[i];
    }
  }
  EXPECT_EQ(differing, 0) << what;
}

TEST(LoudnessParts, CombineAsOnePassOverTheWhole) {
  const long frames = 80 * Second + 1234;
  const struct {
    const char* name;
    std::vector<double> samples;
  } programmes[] = {{"speech", material::Speech(frames, 5)}, {"music", material::Music(frames, 8)}};
  const std::vector<std::vector<long>> cutLayouts = {
      {40},                          // two parts
      {13, 26, 39, 52, 66},          // six, as on six threads
      {30, 34, 79},                  // a part of 4 s, and the last second
  };
  for (const auto& programme : programmes) {
    const LoudnessFigures whole = Measure(programme.samples, {});
    ASSERT_TRUE(whole.integrated && whole.range && whole.momentary && whole.shortTerm) << programme.name;
    for (const std::vector<long>& cuts : cutLayouts) {
      std::string what = std::string(programme.name) + ", cut at";
      for (long cut : cuts) what += " " + std::to_string(cut) + " s";
      const LoudnessFigures parted = Measure(programme.samples, cuts);
      ASSERT_TRUE(parted.integrated && parted.range && parted.momentary && parted.shortTerm) << what;
      EXPECT_NEAR(*parted.integrated, *whole.integrated, Tolerance) << what;
      EXPECT_NEAR(*parted.range, *whole.range, Tolerance) << what;
      EXPECT_NEAR(parted.momentary->lufs, whole.momentary->lufs, Tolerance) << what;
      EXPECT_EQ(parted.momentary->windowStart, whole.momentary->windowStart) << what;
      EXPECT_NEAR(parted.shortTerm->lufs, whole.shortTerm->lufs, Tolerance) << what;
      EXPECT_EQ(parted.shortTerm->windowStart, whole.shortTerm->windowStart) << what;
      for (size_t channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(parted.truePeak[channel].level, whole.truePeak[channel].level) << what << " " << channel;
        EXPECT_EQ(parted.truePeak[channel].frame, whole.truePeak[channel].frame) << what << " " << channel;
        EXPECT_EQ(parted.samplePeak[channel], whole.samplePeak[channel]) << what << " " << channel;
      }
      ExpectSameSeries(parted.momentarySeries, whole.momentarySeries, what + ": momentary");
      ExpectSameSeries(parted.shortTermSeries, whole.shortTermSeries, what + ": short-term");
    }
  }
}

}  // namespace
