/*
 * Judges a programme's loudness figures against a LoudnessLimit: the integrated loudness must lie
 * within the target plus or minus its tolerance, and each of the two channels' true peaks must be
 * at or below the highest allowed. Each figure is first rounded to a tenth through printf, as the
 * summary shows it. A limit that is not set always passes.
 */
#include "tools/analyse/loudness_limits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Figures shown to a tenth compare with limits to well inside a thousandth.
constexpr double Slack = 1e-9;

}  // namespace

const LoudnessPreset* FindLoudnessPreset(std::string_view name) {
  for (const LoudnessPreset& preset : LoudnessPresets) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

std::optional<double> PeakDb(double level) {
  // Written as !(level > 0.0) so that zero, negative levels and NaN all give no level.
  if (!(level > 0.0)) return std::nullopt;
  return 20.0 * std::log10(level);
}

double ShownTenth(double value) {
  // As printed, so that what is judged is what is read.
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  // For example, -0.04 prints as "-0.0" and reads back as -0.0, and adding 0.0 makes it +0.0.
  return std::strtod(text, nullptr) + 0.0;
}

bool MeetsTarget(const LoudnessFigures& figures, const LoudnessLimit& limit) {
  if (!limit.target) return true;
  if (!figures.integrated) return false;
  // For example, -23.46 shows as -23.5, and |-23.5 - (-23)| = 0.5 is within a tolerance of 0.5.
  // Slack lets such equal cases pass despite binary rounding of the tenths.
  return std::abs(ShownTenth(*figures.integrated) - *limit.target) <= limit.tolerance + Slack;
}

bool AboveTruePeakLimit(const LoudnessPeak& peak, const LoudnessLimit& limit) {
  const std::optional<double> db = PeakDb(peak.level);
  // A silent channel has no dB level, so it is never above the limit.
  return limit.maxTruePeak && db && ShownTenth(*db) > *limit.maxTruePeak + Slack;
}

bool MeetsTruePeak(const LoudnessFigures& figures, const LoudnessLimit& limit) {
  return !AboveTruePeakLimit(figures.truePeak[0], limit) && !AboveTruePeakLimit(figures.truePeak[1], limit);
}
