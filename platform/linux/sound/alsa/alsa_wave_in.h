// The wave-input interface over ALSA, read from the user-interface thread's
// own event loop: no thread of its own, no lock.
//
// Device 0 is the ALSA PCM "default" (on a desktop the sound server's
// default input, on a bare system the first card); ALSA's own configuration
// decides what that is. It records the meter's format only (48 000 Hz,
// 16-bit, two channels; any other is WAVERR_BADFORMAT). While recording,
// the loop watches the PCM; when a period of sound is there it is read
// straight into the queued buffers in the order they were added, and each
// full buffer is handed back. Sound that arrives while no buffer is queued,
// or while the window is busy, waits in ALSA's buffer, which holds 200 ms,
// so a late replacement costs delay rather than sound. After the system's
// suspend the PCM is resumed from the loop's timers, never waiting on the
// window's thread (SuspendRecovery), and recording goes on. When the input
// goes away (the sound server stops, the card is unplugged), the queued
// buffers are handed back and every later prepare, add or start fails with
// MMSYSERR_NODRIVER. An open that fails says why (LastOpenFailure): the PCM
// could not be opened, or refused the meter's format or sizes, with ALSA's
// own error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/event_loop.h"
#include "platform/linux/sound/capture_devices.h"

class AlsaCaptureDevice;
extern template class CaptureWaveIn<AlsaCaptureDevice>;

class AlsaWaveIn final : public CaptureWaveIn<AlsaCaptureDevice> {
 public:
  // The PCM name is "default" in the program.
  explicit AlsaWaveIn(EventLoop& loop, std::string pcmName = "default");
  // Stops and closes every device still open, queued buffers and all,
  // without notifications.
  ~AlsaWaveIn() override;
  AlsaWaveIn(const AlsaWaveIn&) = delete;
  AlsaWaveIn& operator=(const AlsaWaveIn&) = delete;

  wave::MMRESULT waveInOpen(wave::HWAVEIN* phwi, unsigned uDeviceID, const wave::WAVEFORMATEX* pwfx,
                            wave::WaveInCallback callback, uint32_t fdwOpen) override;
 private:
  EventLoop& loop_;
  std::string pcmName_;
};
