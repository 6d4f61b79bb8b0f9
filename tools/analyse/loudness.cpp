#include "tools/analyse/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr sf_count_t NoEnd = std::numeric_limits<sf_count_t>::max();

// The windows, in 100 ms steps.
constexpr sf_count_t MomentarySteps = 4;
constexpr sf_count_t ShortTermSteps = 30;
// How long before a cut a part's states start, in steps: the gating state
// so that its first 400 ms block ends one step after the cut, the range
// state so that its first 3 s block ends at the cut.
constexpr sf_count_t GatingPriming = MomentarySteps - 1;
constexpr sf_count_t RangePriming = ShortTermSteps;

struct StateDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

// The loudness of a window made of `steps` consecutive 100 ms readings:
// their power mean (the mean of their K-weighted energies), -inf in
// silence; NaN where one is missing.
std::vector<double> Windows(const std::vector<double>& readings, sf_count_t windowSteps) {
  const auto steps = static_cast<size_t>(windowSteps);
  std::vector<double> powers(readings.size());
  std::transform(readings.begin(), readings.end(), powers.begin(),
                 [](double lufs) { return std::pow(10.0, lufs / 10); });
  std::vector<double> windows(readings.size(), std::numeric_limits<double>::quiet_NaN());
  for (size_t end = steps; end <= readings.size(); ++end) {
    double power = 0.0;
    for (size_t i = end - steps; i < end; ++i) power += powers[i];
    windows[end - 1] = 10 * std::log10(power / static_cast<double>(steps));
  }
  return windows;
}

// The loudest finite reading of a series (the first of equals), as the
// window it closes.
std::optional<HighestLoudness> Highest(const std::vector<double>& series, sf_count_t step,
                                       sf_count_t windowSteps) {
  std::optional<HighestLoudness> highest;
  for (size_t i = 0; i < series.size(); ++i) {
    const double lufs = series[i];
    if (std::isfinite(lufs) && (!highest || lufs > highest->lufs)) {
      highest = HighestLoudness{lufs, (static_cast<sf_count_t>(i) + 1 - windowSteps) * step};
    }
  }
  return highest;
}

}  // namespace

struct LoudnessPart::States {
  State whole;   // the whole recording: one state for everything
  State gating;  // a part: integrated loudness, every 100 ms, peaks
  State range;   // a part: loudness range
};

sf_count_t FramesPer100ms(int sampleRate) { return std::max(1, sampleRate / 10); }

sf_count_t LoudnessCutFrames(int sampleRate) {
  return sampleRate > 0 && sampleRate % 10 == 0 ? sampleRate : 0;
}

LoudnessPart::LoudnessPart(int sampleRate, sf_count_t first, sf_count_t end, bool last)
    : step_(FramesPer100ms(sampleRate)),
      peakStep_(step_ % 10 == 0 ? step_ / 10 : step_),
      first_(first),
      gatingStart_(first == 0 ? 0 : first - GatingPriming * step_),
      gatingEnd_(last ? NoEnd : end),
      rangeStart_(first == 0 ? 0 : first - RangePriming * step_),
      rangeEnd_(last ? NoEnd : end - 1),
      last_(last),
      states_(std::make_unique<States>()),
      next_(rangeStart_) {
  auto make = [&](int mode) {
    State state(sampleRate > 0 ? ebur128_init(2, static_cast<unsigned long>(sampleRate), mode) : nullptr);
    if (!state && error_.empty()) {
      error_ = "the loudness cannot be measured at " + std::to_string(sampleRate) + " frames per second";
    }
    return state;
  };
  if (first == 0 && last) {
    states_->whole = make(EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  } else {
    states_->gating = make(EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    states_->range = make(EBUR128_MODE_LRA);
  }
}

LoudnessPart::~LoudnessPart() = default;
LoudnessPart::LoudnessPart(LoudnessPart&&) noexcept = default;
LoudnessPart& LoudnessPart::operator=(LoudnessPart&&) noexcept = default;

void LoudnessPart::Add(std::span<const double> frames) {
  const double* at = frames.data();
  auto left = static_cast<sf_count_t>(frames.size() / 2);
  // Past its end a part takes nothing.
  if (!last_) left = std::min(left, std::max<sf_count_t>(0, gatingEnd_ - next_));
  while (left > 0 && error_.empty()) {
    // Up to the next peak step, or to where a state starts or stops.
    sf_count_t stop = (next_ / peakStep_ + 1) * peakStep_;
    for (const sf_count_t edge : {gatingStart_, first_, rangeEnd_}) {
      if (edge > next_) stop = std::min(stop, edge);
    }
    const sf_count_t count = std::min(left, stop - next_);
    AddSegment(at, count);
    at += 2 * count;
    left -= count;
  }
}

// `count` frames from next_ on, within one peak step and on one side of
// each state's start and end.
void LoudnessPart::AddSegment(const double* frames, sf_count_t count) {
  const double* samples = frames;
  if (!std::all_of(frames, frames + 2 * count, [](double v) { return std::isfinite(v); })) {
    sanitized_.assign(frames, frames + 2 * count);
    for (double& v : sanitized_) {
      if (std::isnan(v)) {
        v = 1.0;
      } else if (std::isinf(v)) {
        v = v > 0 ? 1.0 : -1.0;
      }
    }
    samples = sanitized_.data();
  }
  const sf_count_t from = next_;
  const sf_count_t to = next_ + count;
  auto add = [&](const State& state) {
    if (ebur128_add_frames_double(state.get(), samples, static_cast<size_t>(count)) != EBUR128_SUCCESS) {
      error_ = "not enough memory to measure the loudness";
    }
  };
  ebur128_state* peaks = nullptr;
  if (states_->whole) {
    add(states_->whole);
    peaks = states_->whole.get();
  } else {
    if (from >= rangeStart_ && to <= rangeEnd_) add(states_->range);
    if (from >= gatingStart_ && to <= gatingEnd_) {
      add(states_->gating);
      peaks = states_->gating.get();
    }
  }
  next_ = to;
  if (!error_.empty()) return;
  // The peaks of the part's own frames, not of those that primed it.
  if (peaks != nullptr && from >= first_) {
    const sf_count_t stretch = from / peakStep_ * peakStep_;
    for (unsigned channel = 0; channel < 2; ++channel) {
      double truePeak = 0.0;
      double samplePeak = 0.0;
      ebur128_prev_true_peak(peaks, channel, &truePeak);
      ebur128_prev_sample_peak(peaks, channel, &samplePeak);
      // The samples lie on the signal whose peak the interpolation finds.
      truePeak = std::max(truePeak, samplePeak);
      if (truePeak > truePeak_[channel].level) truePeak_[channel] = {truePeak, stretch};
      samplePeak_[channel] = std::max(samplePeak_[channel], samplePeak);
    }
  }
  if (to % step_ == 0) Record(to);
}

// The loudness of the 100 ms that end at `at`, when they are the part's own:
// from the gating state, whose filters have run for 300 ms before them (a
// state's first 100 ms carry its filters' start from rest).
void LoudnessPart::Record(sf_count_t at) {
  if (at <= first_) return;
  ebur128_state* state = states_->whole ? states_->whole.get() : states_->gating.get();
  double lufs = -HUGE_VAL;
  ebur128_loudness_window(state, 100, &lufs);
  if (firstStep_ < 0) firstStep_ = at / step_ - 1;
  steps_.push_back(lufs);
}

LoudnessFigures CombineLoudness(std::span<LoudnessPart* const> parts, sf_count_t frames) {
  LoudnessFigures figures;
  if (parts.empty()) return figures;
  const sf_count_t step = parts.front()->step_;
  figures.framesPerStep = step;
  // Every 100 ms of the recording, from the part it belongs to.
  std::vector<double> steps(static_cast<size_t>(frames / step), std::numeric_limits<double>::quiet_NaN());
  std::vector<ebur128_state*> gating;
  std::vector<ebur128_state*> range;
  for (LoudnessPart* part : parts) {
    const LoudnessPart::States& states = *part->states_;
    gating.push_back(states.whole ? states.whole.get() : states.gating.get());
    range.push_back(states.whole ? states.whole.get() : states.range.get());
    for (size_t i = 0; i < part->steps_.size(); ++i) {
      const auto index = static_cast<size_t>(part->firstStep_) + i;
      if (index < steps.size()) steps[index] = part->steps_[i];
    }
    for (size_t channel = 0; channel < 2; ++channel) {
      if (part->truePeak_[channel].level > figures.truePeak[channel].level) {
        figures.truePeak[channel] = part->truePeak_[channel];
      }
      figures.samplePeak[channel] = std::max(figures.samplePeak[channel], part->samplePeak_[channel]);
    }
  }

  figures.momentarySeries = Windows(steps, MomentarySteps);
  figures.shortTermSeries = Windows(steps, ShortTermSteps);

  double integrated = -HUGE_VAL;
  ebur128_loudness_global_multiple(gating.data(), gating.size(), &integrated);
  if (std::isfinite(integrated)) figures.integrated = integrated;
  const bool anyShortTerm = std::any_of(figures.shortTermSeries.begin(), figures.shortTermSeries.end(),
                                        [](double lufs) { return !std::isnan(lufs); });
  double lra = 0.0;
  if (figures.integrated && anyShortTerm &&
      ebur128_loudness_range_multiple(range.data(), range.size(), &lra) == EBUR128_SUCCESS) {
    figures.range = lra;
  }
  figures.momentary = Highest(figures.momentarySeries, step, MomentarySteps);
  figures.shortTerm = Highest(figures.shortTermSeries, step, ShortTermSteps);
  return figures;
}
