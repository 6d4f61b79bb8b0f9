/*
 * Gives the meter one LinuxWaveIn whatever way in it uses. The first real open makes the ways of
 * order_ one by one and keeps the first that opens in chosen_; every later call, open included,
 * goes to that one. Before then, the buffer and control calls return MMSYSERR_INVALHANDLE and
 * Counters gives zeros. Each failed open goes through Failed.
 */
#include "platform/linux/sound/chosen_wave_in.h"

#include "platform/linux/sound/alsa/alsa_wave_in.h"
#include "platform/linux/sound/jack/jack_wave_in.h"
#include "platform/linux/sound/pulse/pulse_wave_in.h"

using namespace wave;

ChosenWaveIn::ChosenWaveIn(std::vector<WayIn> order, FailureReport onOpenFailed)
    : order_(std::move(order)), onOpenFailed_(std::move(onOpenFailed)) {}

ChosenWaveIn::~ChosenWaveIn() = default;

// The makers capture the loop by reference, so it must outlive every way in they make; the
// interruption is copied into the PulseAudio maker.
std::vector<ChosenWaveIn::WayIn> ChosenWaveIn::MeterOrder(EventLoop& loop, const OpenInterruption& interruption) {
  return {
      {"PulseAudio", [&loop, interruption] { return std::make_unique<PulseWaveIn>(loop, interruption); }},
      {"JACK", [&loop] { return std::make_unique<JackWaveIn>(loop, JackConnections::FirstPhysicalCapture()); }},
      {"ALSA", [&loop] { return std::make_unique<AlsaWaveIn>(loop, "default"); }},
  };
}

std::vector<ChosenWaveIn::WayIn> ChosenWaveIn::Order(const InputChoice& choice, EventLoop& loop,
                                                     const OpenInterruption& interruption) {
  switch (choice.way) {
    case InputChoice::Way::Pulse:
      // The name is copied into the maker, so the order does not depend on the choice living on.
      return {{"PulseAudio", [&loop, interruption, source = choice.name] {
                 return std::make_unique<PulseWaveIn>(loop, interruption, source);
               }}};
    case InputChoice::Way::Alsa:
      return {{"ALSA", [&loop, pcm = choice.name] { return std::make_unique<AlsaWaveIn>(loop, pcm); }}};
    case InputChoice::Way::Jack:
      return {{"JACK", [&loop, ports = choice.jack] { return std::make_unique<JackWaveIn>(loop, ports); }}};
    // MetersOrder, and any value no case names, falls through to the meter's own order.
    case InputChoice::Way::MetersOrder:
      break;
  }
  return MeterOrder(loop, interruption);
}

MMRESULT ChosenWaveIn::waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx,
                                  WaveInCallback callback, uint32_t fdwOpen) {
  if (chosen_) {
    // Once a way in has opened, later opens go to it alone; only a failed real open, not a failed
    // query, is reported.
    const MMRESULT result = chosen_->waveInOpen(phwi, uDeviceID, pwfx, std::move(callback), fdwOpen);
    if (result != MMSYSERR_NOERROR && !(fdwOpen & WAVE_FORMAT_QUERY))
      return Failed(result, chosen_->LastOpenFailure());
    return result;
  }
  const bool query = fdwOpen & WAVE_FORMAT_QUERY;
  // These checks match JackWaveIn's, so a bad argument or a query is answered without making any
  // way in.
  if (fdwOpen & ~(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return MMSYSERR_INVALFLAG;
  if (pwfx == nullptr || (!query && (phwi == nullptr || !callback))) return MMSYSERR_INVALPARAM;
  if (uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  if (*pwfx != MeterCaptureFormat) return WAVERR_BADFORMAT;
  if (query) return MMSYSERR_NOERROR;

  // An empty order_ fails with MMSYSERR_BADDEVICEID and an empty reason marked as nothing there.
  MMRESULT result = MMSYSERR_BADDEVICEID;
  OpenFailure why{"", true};
  for (const WayIn& way : order_) {
    std::unique_ptr<LinuxWaveIn> input = way.make();
    // The callback is copied, not moved, since a later way in may need it.
    result = input->waveInOpen(phwi, uDeviceID, pwfx, callback, fdwOpen);
    if (result == MMSYSERR_NOERROR) {
      chosen_ = std::move(input);
      chosenName_ = way.name;
      return result;
    }
    // The reference lives only as long as input, so its reason and flags are copied out before the
    // loop goes on.
    const OpenFailure& failure = input->LastOpenFailure();
    // Reasons join in the order tried, as "A; B"; the flags are those of the last way in tried.
    why.reason += (why.reason.empty() ? "" : "; ") + failure.reason;
    why.nothingThere = failure.nothingThere;
    why.noSuchInput = failure.noSuchInput;
    // Something is there but failed: the next way in would reach it too.
    if (!failure.nothingThere) break;
  }
  return Failed(result, std::move(why));
}

MMRESULT ChosenWaveIn::Failed(MMRESULT result, OpenFailure why) {
  // Kept before the report, so LastOpenFailure called from within the report already gives this
  // failure.
  openFailure_ = std::move(why);
  if (onOpenFailed_) onOpenFailed_(openFailure_);
  return result;
}

MMRESULT ChosenWaveIn::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  return chosen_ ? chosen_->waveInPrepareHeader(hwi, pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT ChosenWaveIn::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  return chosen_ ? chosen_->waveInUnprepareHeader(hwi, pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT ChosenWaveIn::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  return chosen_ ? chosen_->waveInAddBuffer(hwi, pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT ChosenWaveIn::waveInStart(HWAVEIN hwi) { return chosen_ ? chosen_->waveInStart(hwi) : MMSYSERR_INVALHANDLE; }

MMRESULT ChosenWaveIn::waveInReset(HWAVEIN hwi) { return chosen_ ? chosen_->waveInReset(hwi) : MMSYSERR_INVALHANDLE; }

MMRESULT ChosenWaveIn::waveInClose(HWAVEIN hwi) { return chosen_ ? chosen_->waveInClose(hwi) : MMSYSERR_INVALHANDLE; }

WaveInCounters ChosenWaveIn::Counters() const { return chosen_ ? chosen_->Counters() : WaveInCounters{}; }
