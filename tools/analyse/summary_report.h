// The summary of each file as a person reads it (a few lines of text) and
// as a script reads it (one JSON object on one line).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metering/block_analysis.h"
#include "tools/analyse/loudness.h"
#include "tools/analyse/loudness_limits.h"
#include "tools/analyse/programme_summary.h"

// Everything said about one file.
struct FileReport {
  std::string name;   // the path as given, or "standard input"
  std::string error;  // why the file could not be analysed; "" when it was
  std::vector<std::string> warnings;
  int sampleRate = 48000;
  sf_count_t frames = 0;
  std::optional<uint64_t> timeReference;  // samples since midnight
  ChannelMode mode = ChannelMode::AB;
  double calibration = -12.0;  // dBFS at mark 4
  std::optional<ProgrammeSummary> summary;
  bool loudnessAsked = false;
  LoudnessLimit loudnessLimit;
  std::optional<LoudnessFigures> loudness;  // when asked for
};

// The limits an analysed file fails, by name ("mark", "overload",
// "loudness", "true peak"), in that order; none when it passes.
std::vector<std::string> FailedLimits(const FileReport& report);

// A time from the file's start, hh:mm:ss.cc (hundredths cut, not rounded).
std::string ClockTime(uint64_t frames, int sampleRate);

// Lines of text, the file's name first; ends in a newline. The name and an
// error are written on their lines with control characters escaped (see
// OneLineText).
std::string TextReport(const FileReport& report);
// One JSON object on one line, ended by a newline. Strings that are not
// UTF-8 (a file name can be any bytes) have U+FFFD for the bytes in error.
std::string JsonReport(const FileReport& report);
