// The meter's sound input on Linux: the ways in, tried in order at the
// first open until one is there, and the one that opened kept for the run
// (a later open reopens the same way in).
//
// The meter's order (MeterOrder) is the PulseAudio protocol when a server
// answers it (PulseAudio, or PipeWire's pipewire-pulse), else JACK when a
// JACK server runs (never starting one), else ALSA's "default"; an input the
// user names (Order) is that way in alone. Only a way in with nothing there
// at all (no server) passes to the next: one that is there but fails (a server that does not answer in
// time, a source that does not exist) is the open's failure, since the next
// way in would reach the same server.
//
// Every failed open is reported, with the reason of each way in that was
// tried, to the function given at construction (the program writes it on
// standard error); the open itself only returns its result, and the meter
// decides what follows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/linux/sound/input_choice.h"
#include "platform/linux/sound/linux_wave_in.h"

class ChosenWaveIn final : public LinuxWaveIn {
 public:
  // One way in, made when it is tried.
  struct WayIn {
    std::string name;  // "PulseAudio", "JACK", "ALSA"
    std::function<std::unique_ptr<LinuxWaveIn>()> make;
  };
  using FailureReport = std::function<void(const OpenFailure&)>;

  ChosenWaveIn(std::vector<WayIn> order, FailureReport onOpenFailed);
  ~ChosenWaveIn() override;
  ChosenWaveIn(const ChosenWaveIn&) = delete;
  ChosenWaveIn& operator=(const ChosenWaveIn&) = delete;

  // The meter's ways in, or the one the user chose. An open that waits for
  // a server ends early when `interruption` is readable.
  static std::vector<WayIn> MeterOrder(EventLoop& loop, const OpenInterruption& interruption);
  static std::vector<WayIn> Order(const InputChoice& choice, EventLoop& loop, const OpenInterruption& interruption);

  // The way in an open took ("" before one did).
  const std::string& ChosenName() const { return chosenName_; }

  // A format query is answered from the format alone, opening nothing:
  // every way in records the meter's format, and only it (the real open
  // finds out whether the device can).
  wave::MMRESULT waveInOpen(wave::HWAVEIN* phwi, unsigned uDeviceID, const wave::WAVEFORMATEX* pwfx,
                            wave::WaveInCallback callback, uint32_t fdwOpen) override;
  wave::MMRESULT waveInPrepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInUnprepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInAddBuffer(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInStart(wave::HWAVEIN hwi) override;
  wave::MMRESULT waveInReset(wave::HWAVEIN hwi) override;
  wave::MMRESULT waveInClose(wave::HWAVEIN hwi) override;

  WaveInCounters Counters() const override;
  const OpenFailure& LastOpenFailure() const override { return openFailure_; }

 private:
  wave::MMRESULT Failed(wave::MMRESULT result, OpenFailure why);

  const std::vector<WayIn> order_;
  const FailureReport onOpenFailed_;
  std::unique_ptr<LinuxWaveIn> chosen_;
  std::string chosenName_;
  OpenFailure openFailure_;
};
