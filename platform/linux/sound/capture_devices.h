// What the Linux inputs (ALSA, the PulseAudio protocol) share: the buffers
// an open device holds, handed back in order, and the wave-input calls over
// a table of open devices.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "meter/wave_in.h"
#include "platform/linux/sound/linux_wave_in.h"

// The buffers of one open device: queued (being filled, front first) and
// done (full, or handed back by a reset or a failure) waiting to go back to
// their owner.
class CaptureBuffers {
 public:
  CaptureBuffers(wave::HWAVEIN device, wave::WaveInCallback callback)
      : device_(device), callback_(std::move(callback)) {}

  bool Queued() const { return !queue_.empty(); }
  bool HasDone() const { return !done_.empty(); }
  // Buffers the device has not yet handed back.
  bool Held() const { return !queue_.empty() || !done_.empty(); }

  // A prepared buffer joins the queue, empty.
  void Queue(wave::WAVEHDR* pwh) {
    pwh->dwBytesRecorded = 0;
    pwh->dwFlags = (pwh->dwFlags | wave::WHDR_INQUEUE) & ~wave::WHDR_DONE;
    queue_.push_back(pwh);
  }
  wave::WAVEHDR* Front() const { return queue_.front(); }
  // The front buffer is full: it waits to go back.
  void FrontDone() {
    MarkDone(queue_.front());
    done_.push_back(queue_.front());
    queue_.pop_front();
  }
  // Every queued buffer waits to go back, filled or not.
  void AllDone() {
    while (!queue_.empty()) FrontDone();
  }

  // Hands the done buffers back in order, one at a time. The owner may run a
  // nested loop from a notification, or close the device after the last one:
  // the caller must not touch the device after this unless it returns true
  // (the device is still open).
  bool HandBack() {
    const std::weak_ptr<int> alive = alive_;
    while (!done_.empty()) {
      wave::WAVEHDR* pwh = done_.front();
      done_.pop_front();
      const wave::WaveInCallback callback = callback_;
      callback(device_, pwh);
      if (alive.expired()) return false;
    }
    return true;
  }

  // Lives as long as the device: a task posted for it checks it first.
  std::weak_ptr<int> Alive() const { return alive_; }

 private:
  static void MarkDone(wave::WAVEHDR* pwh) { pwh->dwFlags = (pwh->dwFlags & ~wave::WHDR_INQUEUE) | wave::WHDR_DONE; }

  const wave::HWAVEIN device_;
  const wave::WaveInCallback callback_;
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::deque<wave::WAVEHDR*> queue_;
  std::deque<wave::WAVEHDR*> done_;
};

// A wave input over a table of open devices: the calls that are the same
// for every Linux input. A Device has Failed(), Held(), Add(WAVEHDR*),
// Start() and Reset(); the input itself opens devices and Inserts them, and
// notes why an open failed (OpenFailed).
// Each input instantiates it in its own source file, where its Device is
// complete.
template <typename Device>
class CaptureWaveIn : public LinuxWaveIn {
 public:
  wave::MMRESULT waveInPrepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInUnprepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInAddBuffer(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInStart(wave::HWAVEIN hwi) override;
  wave::MMRESULT waveInReset(wave::HWAVEIN hwi) override;
  // Fails with WAVERR_STILLPLAYING while the device holds buffers.
  wave::MMRESULT waveInClose(wave::HWAVEIN hwi) override;

  WaveInCounters Counters() const override { return counters_; }
  const OpenFailure& LastOpenFailure() const override { return openFailure_; }

 protected:
  wave::HWAVEIN Insert(std::unique_ptr<Device> device) {
    wave::HWAVEIN handle = device.get();
    devices_.emplace(handle, std::move(device));
    return handle;
  }
  // Closes every device still open, queued buffers and all, without
  // notifications.
  void CloseAll() { devices_.clear(); }
  // Calls f for each open device; f may close it, or others.
  template <typename F>
  void ForEachDevice(F f) {
    for (auto it = devices_.begin(); it != devices_.end();) {
      const wave::HWAVEIN handle = it->first;
      f(*it->second);
      it = devices_.upper_bound(handle);
    }
  }

  // Returns result, which is not 0, having noted why the open failed.
  wave::MMRESULT OpenFailed(wave::MMRESULT result, OpenFailure why) {
    openFailure_ = std::move(why);
    return result;
  }

  WaveInCounters counters_;
  OpenFailure openFailure_;

 private:
  Device* Find(wave::HWAVEIN hwi) {
    auto it = devices_.find(hwi);
    return it == devices_.end() ? nullptr : it->second.get();
  }
  static wave::MMRESULT CheckHeader(const wave::WAVEHDR* pwh, unsigned cbwh) {
    if (pwh == nullptr || cbwh < sizeof(wave::WAVEHDR)) return wave::MMSYSERR_INVALPARAM;
    return wave::MMSYSERR_NOERROR;
  }

  std::map<wave::HWAVEIN, std::unique_ptr<Device>> devices_;
};

template <typename Device>
wave::MMRESULT CaptureWaveIn<Device>::waveInPrepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) {
  Device* device = Find(hwi);
  if (device == nullptr) return wave::MMSYSERR_INVALHANDLE;
  if (wave::MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (pwh->lpData == nullptr) return wave::MMSYSERR_INVALPARAM;
  if (device->Failed()) return wave::MMSYSERR_NODRIVER;
  pwh->dwFlags |= wave::WHDR_PREPARED;
  return wave::MMSYSERR_NOERROR;
}

template <typename Device>
wave::MMRESULT CaptureWaveIn<Device>::waveInUnprepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) {
  if (Find(hwi) == nullptr) return wave::MMSYSERR_INVALHANDLE;
  if (wave::MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (pwh->dwFlags & wave::WHDR_INQUEUE) return wave::WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~wave::WHDR_PREPARED;
  return wave::MMSYSERR_NOERROR;
}

template <typename Device>
wave::MMRESULT CaptureWaveIn<Device>::waveInAddBuffer(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) {
  Device* device = Find(hwi);
  if (device == nullptr) return wave::MMSYSERR_INVALHANDLE;
  if (wave::MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (!(pwh->dwFlags & wave::WHDR_PREPARED)) return wave::WAVERR_UNPREPARED;
  if (pwh->dwFlags & wave::WHDR_INQUEUE) return wave::WAVERR_STILLPLAYING;
  if (device->Failed()) return wave::MMSYSERR_NODRIVER;
  return device->Add(pwh);
}

template <typename Device>
wave::MMRESULT CaptureWaveIn<Device>::waveInStart(wave::HWAVEIN hwi) {
  Device* device = Find(hwi);
  return device == nullptr ? wave::MMSYSERR_INVALHANDLE : device->Start();
}

template <typename Device>
wave::MMRESULT CaptureWaveIn<Device>::waveInReset(wave::HWAVEIN hwi) {
  Device* device = Find(hwi);
  return device == nullptr ? wave::MMSYSERR_INVALHANDLE : device->Reset();
}

template <typename Device>
wave::MMRESULT CaptureWaveIn<Device>::waveInClose(wave::HWAVEIN hwi) {
  auto it = devices_.find(hwi);
  if (it == devices_.end()) return wave::MMSYSERR_INVALHANDLE;
  if (it->second->Held()) return wave::WAVERR_STILLPLAYING;
  devices_.erase(it);
  return wave::MMSYSERR_NOERROR;
}
