// The analyser's first form of output: one CSV line per 12.5 ms buffer, what
// the meter works out for it (block peaks, divisor, scale targets, needle
// readings, lamp requests), streamed as the file is read.
#pragma once

#include <mutex>
#include <string>

#include "tools/analyse/programme_analysis.h"

struct CsvRun {
  FileReport report;  // with the summary of the same buffers, for a limit
  std::string outputError;  // "" or why standard output could not be written
};

// Reads `path` ("-": standard input) buffer by buffer and writes the CSV to
// standard output.
CsvRun WriteBufferCsv(const std::string& path, const AnalysisSettings& settings, std::mutex& openLock);
