// The wave-input interface through the PulseAudio protocol (PulseAudio
// itself, or PipeWire's pipewire-pulse), read from the window's own event
// loop through libpulse's own main loop run a step at a time
// (PulseMainLoop): no thread of its own, no lock.
//
// Device 0 is the source the input is told at construction, else the
// server's default source (or the source PULSE_SOURCE names, which libpulse
// honours), recorded in the meter's format only (48 000 Hz,
// 16-bit, two channels; any other is WAVERR_BADFORMAT). The stream asks for fragments of
// one buffer (600 frames, 12.5 ms) and lets the server hold 200 ms, so a
// late replacement or a busy window costs delay rather than sound. It is
// named after the program, with its icon, so that a mixer (pavucontrol,
// GNOME's sound settings) shows "Quorvel" and can move it to another source.
// When the server goes away, the queued buffers are handed back and every
// later prepare, add or start fails with MMSYSERR_NODRIVER.
//
// An open waits at most 2 s for the server to answer, and as long again for
// the record stream; it never starts a server. When it fails,
// LastOpenFailure() says why: no server at all (nothingThere: the meter may
// take another way in), a server that does not answer in time (stopped or
// wedged: another way in would reach the same server and block), a source
// that does not exist, or the server's refusal.
#pragma once

#include <string>

#include "platform/linux/event_loop.h"
#include "platform/linux/sound/capture_devices.h"
#include "platform/linux/sound/pulse/pulse_main_loop.h"

class PulseCaptureDevice;
extern template class CaptureWaveIn<PulseCaptureDevice>;

class PulseWaveIn final : public CaptureWaveIn<PulseCaptureDevice> {
 public:
  // An open's wait for the server ends early when `interruption` is
  // readable. source: a source's name as the server lists it, or empty.
  explicit PulseWaveIn(EventLoop& loop, OpenInterruption interruption = {}, std::string source = {});
  // Closes every device still open, queued buffers and all, without
  // notifications.
  ~PulseWaveIn() override;
  PulseWaveIn(const PulseWaveIn&) = delete;
  PulseWaveIn& operator=(const PulseWaveIn&) = delete;

  wave::MMRESULT waveInOpen(wave::HWAVEIN* phwi, unsigned uDeviceID, const wave::WAVEFORMATEX* pwfx,
                            wave::WaveInCallback callback, uint32_t fdwOpen) override;
 private:
  EventLoop& loop_;
  PulseMainLoop mainLoop_;
  const std::string source_;
  const OpenInterruption interruption_;
};
