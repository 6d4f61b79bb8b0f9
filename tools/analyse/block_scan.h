// The block analysis of a whole recording: every 600-frame buffer's peaks,
// in order. The block analysis keeps nothing from one buffer to the next, so
// a file that can be split is read and analysed in contiguous parts by
// several threads, each with its own reader; the needles' rise and fall then
// run over the peaks in order, elsewhere. When asked, the same reading
// measures the loudness too, each part on its own (see loudness.h), the
// parts then cut on whole seconds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "metering/block_analysis.h"
#include "tools/analyse/loudness.h"
#include "tools/analyse/sound_file.h"

struct ScannedRecording {
  std::vector<BlockPeaks> peaks;  // one per buffer; the last may be part silence
  sf_count_t frames = 0;          // the frames the file held
  std::string readError;          // "" or why it could not be read to its end
  uint64_t nonNumbers = 0;        // samples that were not numbers (see SoundFile)
  std::optional<LoudnessFigures> loudness;  // when asked for and measured
  std::string loudnessError;                // "" or why it could not be measured
};

// Reads `file` from its start (and, for the other parts, `path` again) with
// up to `threads` readers; with `loudness`, measures it too.
ScannedRecording ScanBlockPeaks(SoundFile& file, const std::string& path, ChannelMode mode,
                                int threads, bool loudness = false);
