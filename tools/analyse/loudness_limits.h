// The delivery limits on loudness: a target with its tolerance and a highest
// true peak, set one by one or by a broadcaster's preset, and whether a
// programme's figures meet them. A figure is judged as the summary shows it,
// to a tenth.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tools/analyse/loudness.h"

struct LoudnessLimit {
  std::optional<double> target;       // integrated loudness, LUFS
  double tolerance = 0.5;             // LU either side of the target
  std::optional<double> maxTruePeak;  // dBTP
};

struct LoudnessPreset {
  std::string_view name;
  double target;       // LUFS
  std::string_view unit;  // as the rule names it: LKFS is LUFS under another name
  double tolerance;    // LU
  double maxTruePeak;  // dBTP
  std::string_view what;
};

inline constexpr std::array<LoudnessPreset, 3> LoudnessPresets{{
    {"r128", -23.0, "LUFS", 0.5, -1.0, "EBU R128"},
    {"r128-live", -23.0, "LUFS", 1.0, -1.0, "EBU R128, live programmes"},
    {"a85", -24.0, "LKFS", 2.0, -2.0, "ATSC A/85"},
}};

const LoudnessPreset* FindLoudnessPreset(std::string_view name);

// A level in dB (20 log10 of a linear peak); none for silence.
std::optional<double> PeakDb(double level);
// A figure as the summary shows it: to a tenth, and 0.0 rather than -0.0.
double ShownTenth(double value);

// False when a target is set and the integrated loudness is outside it, or
// not measurable.
bool MeetsTarget(const LoudnessFigures& figures, const LoudnessLimit& limit);
// False when a highest true peak is set and a channel's lies above it.
bool MeetsTruePeak(const LoudnessFigures& figures, const LoudnessLimit& limit);
// Whether a channel's true peak lies above the limit.
bool AboveTruePeakLimit(const LoudnessPeak& peak, const LoudnessLimit& limit);
