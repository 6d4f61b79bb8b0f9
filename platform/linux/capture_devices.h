// What the Linux inputs (ALSA, the PulseAudio protocol) share: the buffers
// an open device holds, handed back in order, and the wave-input calls over
// a table of open devices.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "meter/wave_in.h"
#include "platform/linux/counting_wave_in.h"

// The buffers of one open device: queued (being filled, front first) and
// done (full, or handed back by a reset or a failure) waiting to go back to
// their owner.
class CaptureBuffers {
 public:
  CaptureBuffers(HWAVEIN device, WaveInCallback callback) : device_(device), callback_(std::move(callback)) {}

  bool Queued() const { return !queue_.empty(); }
  bool HasDone() const { return !done_.empty(); }
  // Buffers the device has not yet handed back.
  bool Held() const { return !queue_.empty() || !done_.empty(); }

  // A prepared buffer joins the queue, empty.
  void Queue(WAVEHDR* pwh) {
    pwh->dwBytesRecorded = 0;
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    queue_.push_back(pwh);
  }
  WAVEHDR* Front() const { return queue_.front(); }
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
      WAVEHDR* pwh = done_.front();
      done_.pop_front();
      const WaveInCallback callback = callback_;
      callback(device_, pwh);
      if (alive.expired()) return false;
    }
    return true;
  }

  // Lives as long as the device: a task posted for it checks it first.
  std::weak_ptr<int> Alive() const { return alive_; }

 private:
  static void MarkDone(WAVEHDR* pwh) { pwh->dwFlags = (pwh->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE; }

  const HWAVEIN device_;
  const WaveInCallback callback_;
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::deque<WAVEHDR*> queue_;
  std::deque<WAVEHDR*> done_;
};

// A wave input over a table of open devices: the calls that are the same
// for every Linux input. A Device has Failed(), Held(), Add(WAVEHDR*),
// Start() and Reset(); the input itself opens devices and Inserts them.
// Each input instantiates it in its own source file, where its Device is
// complete.
template <typename Device>
class CaptureWaveIn : public CountingWaveIn {
 public:
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) override;
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) override;
  MMRESULT waveInStart(HWAVEIN hwi) override;
  MMRESULT waveInReset(HWAVEIN hwi) override;
  // Fails with WAVERR_STILLPLAYING while the device holds buffers.
  MMRESULT waveInClose(HWAVEIN hwi) override;

  WaveInCounters Counters() const override { return counters_; }

 protected:
  HWAVEIN Insert(std::unique_ptr<Device> device) {
    HWAVEIN handle = device.get();
    devices_.emplace(handle, std::move(device));
    return handle;
  }
  // Closes every device still open, queued buffers and all, without
  // notifications.
  void CloseAll() { devices_.clear(); }

  WaveInCounters counters_;

 private:
  Device* Find(HWAVEIN hwi) {
    auto it = devices_.find(hwi);
    return it == devices_.end() ? nullptr : it->second.get();
  }
  static MMRESULT CheckHeader(const WAVEHDR* pwh, unsigned cbwh) {
    if (pwh == nullptr || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
  }

  std::map<HWAVEIN, std::unique_ptr<Device>> devices_;
};

template <typename Device>
MMRESULT CaptureWaveIn<Device>::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  Device* device = Find(hwi);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (pwh->lpData == nullptr) return MMSYSERR_INVALPARAM;
  if (device->Failed()) return MMSYSERR_NODRIVER;
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

template <typename Device>
MMRESULT CaptureWaveIn<Device>::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  if (Find(hwi) == nullptr) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

template <typename Device>
MMRESULT CaptureWaveIn<Device>::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  Device* device = Find(hwi);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (device->Failed()) return MMSYSERR_NODRIVER;
  return device->Add(pwh);
}

template <typename Device>
MMRESULT CaptureWaveIn<Device>::waveInStart(HWAVEIN hwi) {
  Device* device = Find(hwi);
  return device == nullptr ? MMSYSERR_INVALHANDLE : device->Start();
}

template <typename Device>
MMRESULT CaptureWaveIn<Device>::waveInReset(HWAVEIN hwi) {
  Device* device = Find(hwi);
  return device == nullptr ? MMSYSERR_INVALHANDLE : device->Reset();
}

template <typename Device>
MMRESULT CaptureWaveIn<Device>::waveInClose(HWAVEIN hwi) {
  auto it = devices_.find(hwi);
  if (it == devices_.end()) return MMSYSERR_INVALHANDLE;
  if (it->second->Held()) return WAVERR_STILLPLAYING;
  devices_.erase(it);
  return MMSYSERR_NOERROR;
}
