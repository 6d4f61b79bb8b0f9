// The meter's wave-input seam (meter/wave_in.h) on Windows, mapped onto
// winmm: each call goes to winmm's call of the same name, in the same
// order, and winmm's result numbers come back unchanged (the meter numbers
// its results as winmm does). The meter opens device 0, the first; here
// that is the device the command line chose (--input: device 0 unless told
// otherwise, see wave_in_devices.h), looked up at each open. A device that
// is not there then is winmm's "bad device ID". The device reports to the meter window
// (CALLBACK_WINDOW): its window procedure hands each MM_WIM_DATA message
// (winmm::DataMessage) to Deliver, which calls the callback given at the
// open, on the window's thread.
//
// winmm's buffer header and the meter's are different types. Each meter
// buffer prepared on a device gets a winmm header of its own, kept here from
// the prepare to the unprepare and sharing the meter buffer's data block;
// what winmm writes into it (the bytes recorded, the done, prepared and
// queued flags) is copied to the meter's header after every call and at
// every delivery.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "meter/wave_in.h"
#include "platform/windows/wave_in_devices.h"
#include "platform/windows/winmm.h"

class WinmmWaveIn final : public wave::WaveInInterface {
 public:
  // The device the meter's device 0 is.
  explicit WinmmWaveIn(InputChoice device = {});
  // Resets and closes every device still open, without notifications.
  ~WinmmWaveIn() override;
  void CloseAll();
  WinmmWaveIn(const WinmmWaveIn&) = delete;
  WinmmWaveIn& operator=(const WinmmWaveIn&) = delete;

  // The window the device's messages go to; set before the open.
  void SetNotifyWindow(HWND window) { window_ = window; }

  wave::MMRESULT waveInOpen(wave::HWAVEIN* phwi, unsigned uDeviceID, const wave::WAVEFORMATEX* pwfx,
                            wave::WaveInCallback callback, uint32_t fdwOpen) override;
  wave::MMRESULT waveInPrepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInUnprepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInAddBuffer(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInStart(wave::HWAVEIN hwi) override;
  wave::MMRESULT waveInReset(wave::HWAVEIN hwi) override;
  wave::MMRESULT waveInClose(wave::HWAVEIN hwi) override;

  // An MM_WIM_DATA message: wParam winmm's device, lParam winmm's header.
  // A message for a device or a header this input does not hold is ignored.
  void Deliver(WPARAM wParam, LPARAM lParam);

 private:
  class Device;
  Device* Find(wave::HWAVEIN hwi);
  // winmm's number for the meter's device: 0 is the chosen one, any other
  // number stays as it is. None when the chosen device is not there.
  std::optional<unsigned> WinmmDevice(unsigned uDeviceID) const;

  const InputChoice device_;
  HWND window_ = nullptr;
  std::map<wave::HWAVEIN, std::unique_ptr<Device>> devices_;
};
