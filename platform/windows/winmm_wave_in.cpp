#include "platform/windows/winmm_wave_in.h"

MMRESULT WinmmWaveIn::waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx, WaveInCallback callback,
                                 uint32_t fdwOpen) {
  if (fdwOpen & WAVE_FORMAT_QUERY) return ::waveInOpen(nullptr, uDeviceID, pwfx, 0, 0, WAVE_FORMAT_QUERY);
  callback_ = std::move(callback);
  return ::waveInOpen(phwi, uDeviceID, pwfx, reinterpret_cast<DWORD_PTR>(window_), 0, CALLBACK_WINDOW);
}

void WinmmWaveIn::Deliver(WPARAM wParam, LPARAM lParam) {
  if (!callback_) return;
  // The callback may run a nested loop or close the device; it is copied
  // so that it outlives whatever happens meanwhile.
  const WaveInCallback callback = callback_;
  callback(reinterpret_cast<HWAVEIN>(wParam), reinterpret_cast<WAVEHDR*>(lParam));
}
