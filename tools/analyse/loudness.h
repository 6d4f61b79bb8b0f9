// A recording's loudness as ITU-R BS.1770-4 and EBU R128 define it, measured
// by libebur128 (its K-weighting, gating, loudness range and true peak) on
// the file's own samples at full precision and at the file's own rate: the
// integrated loudness, the loudness range, the highest momentary (400 ms) and
// short-term (3 s) loudness and when each came, and each channel's true peak
// and sample peak.
//
// A long file is measured in parts side by side, each part by states of its
// own, and the parts combined as one pass over the whole file would have
// measured it (libebur128 pools the gating blocks of several states). That
// holds because the parts' blocks fall where a single pass's fall:
// - the integrated loudness's blocks are 400 ms long and start every 100 ms
//   from the file's start. A cut lies on a whole second, and the part after
//   it starts its gating state 300 ms before the cut: its first block ends
//   100 ms after the cut, where the next block of a single pass ends, and
//   the block ending at the cut is the part before's last;
// - the loudness range's short-term blocks are 3 s long and end on every
//   whole second from 3 s on. The part after a cut starts its range state
//   3 s before the cut, so that its first block ends at the cut, and the
//   part before stops its range state one frame short of the cut, so that
//   it never completes that block itself;
// - each part reads the loudness of each 100 ms of its own from its gating
//   state, whose filters ran for 300 ms before the part, and takes its
//   peaks over its own frames only, not over the audio that primed it; the
//   momentary (400 ms) and short-term (3 s) loudness every 100 ms are then
//   the windows' power means of those readings, across the cuts.
// What is left is the filters' start: a state's K-weighting starts from
// rest where its priming starts, which moves the first block of each state
// (up to 0.1 LU in a 400 ms block, a few thousandths in a 3 s one) and so
// the integrated loudness, by far less than 0.001 LU. Checked against a single
// pass in tests/tools/loudness_parts_test.cpp.
#pragma once

#include <sndfile.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A channel's peak: linear (1.0 is full scale; 0 in silence), and the start
// of the stretch of the file (10 ms at the common rates) in which it came.
struct LoudnessPeak {
  double level = 0.0;
  sf_count_t frame = 0;
};

// The loudest window of its kind: its loudness, and the frame it starts at.
struct HighestLoudness {
  double lufs = 0.0;
  sf_count_t windowStart = 0;
};

struct LoudnessFigures {
  // LUFS; none when every block is gated out (silence, or a file shorter
  // than one block).
  std::optional<double> integrated;
  // LU; none when the integrated loudness is not measurable or the file is
  // shorter than one short-term window.
  std::optional<double> range;
  // None when the file is shorter than the window, or silent throughout.
  std::optional<HighestLoudness> momentary;
  std::optional<HighestLoudness> shortTerm;
  std::array<LoudnessPeak, 2> truePeak;   // A, B
  std::array<double, 2> samplePeak{};     // A, B: linear
  // The momentary and short-term loudness every `framesPerStep` frames
  // (100 ms): entry i is the window that ends at frame (i + 1) *
  // framesPerStep; -inf in silence, NaN where the window does not yet lie
  // within the file.
  sf_count_t framesPerStep = 4800;
  std::vector<double> momentarySeries;
  std::vector<double> shortTermSeries;
};

// The frames of 100 ms at a rate, as libebur128 counts those of a window.
sf_count_t FramesPer100ms(int sampleRate);
// The frames a file at this rate may be cut at a whole number of, for its
// parts to be measured side by side (one second); 0 when it cannot be cut.
sf_count_t LoudnessCutFrames(int sampleRate);

// One part of a recording, from frame `first` (0, or a whole number of
// LoudnessCutFrames) up to frame `end` (the next part's `first`, at least
// 4 s on), or up to the recording's end when `last`. The whole recording is
// the part from 0 that is last.
class LoudnessPart {
 public:
  LoudnessPart(int sampleRate, sf_count_t first, sf_count_t end, bool last);
  ~LoudnessPart();
  LoudnessPart(LoudnessPart&&) noexcept;
  LoudnessPart& operator=(LoudnessPart&&) noexcept;

  // "" or why the loudness cannot be measured (libebur128 refused the rate,
  // or memory).
  const std::string& Error() const { return error_; }
  // The frame the part's audio must start at: before `first` by what primes
  // its states.
  sf_count_t FirstFrame() const { return rangeStart_; }
  sf_count_t First() const { return first_; }
  // The part's next frames (interleaved A, B), in order from FirstFrame() and
  // no further than `end` (unless last). Samples that are not numbers count
  // as full scale, infinities as full scale of their sign.
  void Add(std::span<const double> frames);

 private:
  friend LoudnessFigures CombineLoudness(std::span<LoudnessPart* const> parts, sf_count_t frames);
  struct States;  // libebur128's

  void AddSegment(const double* frames, sf_count_t count);
  void Record(sf_count_t at);

  sf_count_t step_;       // 100 ms: the loudness is read every step
  sf_count_t peakStep_;   // frames a peak's time is given to
  sf_count_t first_;
  sf_count_t gatingStart_;
  sf_count_t gatingEnd_;
  sf_count_t rangeStart_;
  sf_count_t rangeEnd_;
  bool last_;
  std::unique_ptr<States> states_;
  sf_count_t next_ = 0;  // the frame the next one added is
  std::array<LoudnessPeak, 2> truePeak_{};
  std::array<double, 2> samplePeak_{};
  // The loudness of each 100 ms of the part, in LUFS, and the step index of
  // the first.
  std::vector<double> steps_;
  sf_count_t firstStep_ = -1;
  std::vector<double> sanitized_;  // a stretch whose non-numbers are replaced
  std::string error_;
};

// The figures of a recording of `frames` frames measured in `parts`, in
// order, as one pass would have measured it.
LoudnessFigures CombineLoudness(std::span<LoudnessPart* const> parts, sf_count_t frames);
