// One file through the meter's arithmetic for its summary (and, when a
// picture is wanted, both needles' readings after every buffer): the block
// analysis of the whole file first (split across threads where the file
// allows), with its loudness when asked, then the buffers in order through
// the meter's lamps and needles.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tools/analyse/needle_plot.h"
#include "tools/analyse/summary_report.h"

struct AnalysisSettings {
  ChannelMode mode = ChannelMode::AB;
  double calibration = -12.0;  // dBFS at mark 4
  Limit limit;
  bool loudness = false;  // measure the loudness too
  LoudnessLimit loudnessLimit;
  bool keepReadings = false;  // for a picture
};

struct AnalysedFile {
  FileReport report;               // its error set when the file could not be analysed
  std::vector<NeedlePair> readings;  // one per buffer, when kept
};

class SoundFile;

// The report's head for an opened (or failed) file: its name, the settings,
// and either why it could not be opened or its sample rate, time reference
// and rate warning. True when the file is open to be analysed.
bool BeginReport(FileReport& report, const SoundFile& file, const AnalysisSettings& settings);

// The report's warnings once the file has been read (its length against its
// header, samples that were not numbers), given the frames it held and the
// samples that were not numbers. False, with the report's error set, when it
// held no sound at all.
bool EndReport(FileReport& report, const SoundFile& file, sf_count_t frames, uint64_t nonNumbers);

// `path` as given ("-" for standard input), read by up to `threads` threads;
// files are opened under `openLock` (see SoundFile).
AnalysedFile AnalyseFile(const std::string& path, const AnalysisSettings& settings, int threads,
                         std::mutex& openLock);
