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

// The reading of a state's window, in LUFS (-inf in silence).
double Reading(int (*measure)(ebur128_state*, double*), ebur128_state* state) {
  double lufs = -HUGE_VAL;
  measure(state, &lufs);
  return lufs;
}

// Keeps one reading of a series: they come one step after another.
void Keep(std::vector<double>& readings, sf_count_t& firstIndex, sf_count_t index, double lufs) {
  if (firstIndex < 0) firstIndex = index;
  readings.push_back(lufs);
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
  State gating;  // a part: integrated and momentary loudness, peaks
  State range;   // a part: loudness range and short-term loudness
};

sf_count_t FramesPer100ms(int sampleRate) { return std::max(1, (sampleRate + 5) / 10); }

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
    states_->gating = make(EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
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

// The windows that end at `at`, a whole number of steps after the part's
// start and up to its end, read from a state whose filters have run for a
// while before the window starts (a state's first 100 ms carry its filters'
// start from rest, up to 0.1 LU in a 400 ms window): the range state, 3 s
// ahead of the part, for all but the part's end, which its range state
// does not reach; there the gating state, which started 300 ms ahead of a
// part at least 4 s long.
void LoudnessPart::Record(sf_count_t at) {
  ebur128_state* state = nullptr;
  if (states_->whole) {
    state = states_->whole.get();
  } else if (at > first_ && at <= rangeEnd_) {
    state = states_->range.get();
  } else if (at > first_ && at == gatingEnd_) {
    state = states_->gating.get();
  }
  if (state == nullptr) return;
  const sf_count_t index = at / step_ - 1;
  if (at >= MomentarySteps * step_) {
    Keep(momentary_, firstMomentary_, index, Reading(ebur128_loudness_momentary, state));
  }
  if (at >= ShortTermSteps * step_) {
    Keep(shortTerm_, firstShortTerm_, index, Reading(ebur128_loudness_shortterm, state));
  }
}

LoudnessFigures CombineLoudness(std::span<LoudnessPart* const> parts, sf_count_t frames) {
  LoudnessFigures figures;
  if (parts.empty()) return figures;
  const sf_count_t step = parts.front()->step_;
  figures.framesPerStep = step;
  const auto steps = static_cast<size_t>(frames / step);
  figures.momentarySeries.assign(steps, std::numeric_limits<double>::quiet_NaN());
  figures.shortTermSeries.assign(steps, std::numeric_limits<double>::quiet_NaN());

  std::vector<ebur128_state*> gating;
  std::vector<ebur128_state*> range;
  auto place = [&](const std::vector<double>& readings, sf_count_t firstIndex, std::vector<double>& series) {
    for (size_t i = 0; i < readings.size(); ++i) {
      const auto index = static_cast<size_t>(firstIndex) + i;
      if (index < series.size()) series[index] = readings[i];
    }
  };
  for (LoudnessPart* part : parts) {
    const LoudnessPart::States& states = *part->states_;
    gating.push_back(states.whole ? states.whole.get() : states.gating.get());
    range.push_back(states.whole ? states.whole.get() : states.range.get());
    place(part->momentary_, part->firstMomentary_, figures.momentarySeries);
    place(part->shortTerm_, part->firstShortTerm_, figures.shortTermSeries);
    for (size_t channel = 0; channel < 2; ++channel) {
      if (part->truePeak_[channel].level > figures.truePeak[channel].level) {
        figures.truePeak[channel] = part->truePeak_[channel];
      }
      figures.samplePeak[channel] = std::max(figures.samplePeak[channel], part->samplePeak_[channel]);
    }
  }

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
