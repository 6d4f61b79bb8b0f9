// The wave-input interface on Windows: winmm itself. The device reports to
// the meter window (CALLBACK_WINDOW): its window procedure hands each
// MM_WIM_DATA message to Deliver, which calls the callback given at the open.
#pragma once

#include <windows.h>

#include "meter/wave_in.h"

class WinmmWaveIn final : public WaveInInterface {
 public:
  // The window the device's messages go to; set before the open.
  void SetNotifyWindow(HWND window) { window_ = window; }

  MMRESULT waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx, WaveInCallback callback,
                      uint32_t fdwOpen) override;
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) override {
    return ::waveInPrepareHeader(hwi, pwh, cbwh);
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) override {
    return ::waveInUnprepareHeader(hwi, pwh, cbwh);
  }
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) override {
    return ::waveInAddBuffer(hwi, pwh, cbwh);
  }
  MMRESULT waveInStart(HWAVEIN hwi) override { return ::waveInStart(hwi); }
  MMRESULT waveInReset(HWAVEIN hwi) override { return ::waveInReset(hwi); }
  MMRESULT waveInClose(HWAVEIN hwi) override { return ::waveInClose(hwi); }

  // An MM_WIM_DATA message: wParam the device, lParam the buffer's header.
  void Deliver(WPARAM wParam, LPARAM lParam);

 private:
  HWND window_ = nullptr;
  WaveInCallback callback_;
};
