// A wave-input device driven by the test: it fills its oldest queued buffer
// when told to, and posts notifications to a UiQueue like the real one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "meter/wave_in.h"
#include "tests/meter/ui_queue.h"

class FakeWaveIn : public wave::WaveInInterface {
 public:
  explicit FakeWaveIn(UiQueue& ui) : ui_(ui) {}
  // Buffers still queued are released, as the system does when the
  // program ends.
  ~FakeWaveIn() override {
    for (wave::WAVEHDR* h : queue) {
      delete[] h->lpData;
      delete h;
    }
  }

  // The nth call (from 1) of the named operation returns code.
  void FailOn(const std::string& call, int nth, wave::MMRESULT code) { failures_[{call, nth}] = code; }

  // Fills the oldest queued buffer with frames (silence if empty) and posts it.
  void Fill(const std::vector<uint8_t>& frames = {}) {
    wave::WAVEHDR* h = queue.front();
    queue.pop_front();
    if (!frames.empty()) std::memcpy(h->lpData, frames.data(), std::min<size_t>(frames.size(), h->dwBufferLength));
    h->dwBytesRecorded = h->dwBufferLength;
    HandBack(h);
  }

  std::vector<std::string> log;      // the calls, in order
  std::deque<wave::WAVEHDR*> queue;  // added, not yet handed back
  bool open = false;
  bool allClearedOnAdd = true;       // every data block added read as silence
  int badHandles = 0;                // calls with a handle that is not the open device

  int Calls(const std::string& name) const {
    return static_cast<int>(std::count(log.begin(), log.end(), name));
  }

  wave::MMRESULT waveInOpen(wave::HWAVEIN* phwi, unsigned, const wave::WAVEFORMATEX* pwfx,
                            wave::WaveInCallback callback, uint32_t fdwOpen) override {
    format = *pwfx;
    if (fdwOpen & wave::WAVE_FORMAT_QUERY) return Call("query");
    if (wave::MMRESULT r = Call("open")) return r;
    *phwi = Handle();
    callback_ = std::move(callback);
    open = true;
    return wave::MMSYSERR_NOERROR;
  }
  wave::MMRESULT waveInPrepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* h, unsigned cbwh) override {
    if (!Valid(hwi, cbwh)) return wave::MMSYSERR_INVALHANDLE;
    if (wave::MMRESULT r = Call("prepare")) return r;
    h->dwFlags |= wave::WHDR_PREPARED;
    return wave::MMSYSERR_NOERROR;
  }
  wave::MMRESULT waveInUnprepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* h, unsigned cbwh) override {
    if (!Valid(hwi, cbwh)) return wave::MMSYSERR_INVALHANDLE;
    if (h->dwFlags & wave::WHDR_INQUEUE) return wave::WAVERR_STILLPLAYING;
    if (wave::MMRESULT r = Call("unprepare")) return r;
    h->dwFlags &= ~wave::WHDR_PREPARED;
    return wave::MMSYSERR_NOERROR;
  }
  wave::MMRESULT waveInAddBuffer(wave::HWAVEIN hwi, wave::WAVEHDR* h, unsigned cbwh) override {
    if (!Valid(hwi, cbwh)) return wave::MMSYSERR_INVALHANDLE;
    if (!(h->dwFlags & wave::WHDR_PREPARED)) return wave::WAVERR_UNPREPARED;
    if (wave::MMRESULT r = Call("add")) return r;
    allClearedOnAdd = allClearedOnAdd && h->dwBufferLength == 2400 &&
                      std::all_of(h->lpData, h->lpData + h->dwBufferLength,
                                  [](char c) { return c == 0; });
    h->dwFlags = (h->dwFlags | wave::WHDR_INQUEUE) & ~wave::WHDR_DONE;
    queue.push_back(h);
    return wave::MMSYSERR_NOERROR;
  }
  wave::MMRESULT waveInStart(wave::HWAVEIN hwi) override {
    if (!Valid(hwi)) return wave::MMSYSERR_INVALHANDLE;
    return Call("start");
  }
  wave::MMRESULT waveInReset(wave::HWAVEIN hwi) override {
    if (!Valid(hwi)) return wave::MMSYSERR_INVALHANDLE;
    log.push_back("reset");
    while (!queue.empty()) {
      HandBack(queue.front());
      queue.pop_front();
    }
    return wave::MMSYSERR_NOERROR;
  }
  wave::MMRESULT waveInClose(wave::HWAVEIN hwi) override {
    if (!Valid(hwi)) return wave::MMSYSERR_INVALHANDLE;
    log.push_back("close");
    if (!queue.empty()) return wave::WAVERR_STILLPLAYING;
    open = false;
    return wave::MMSYSERR_NOERROR;
  }

  wave::WAVEFORMATEX format{};

 private:
  bool Valid(wave::HWAVEIN hwi, unsigned cbwh = sizeof(wave::WAVEHDR)) {
    const bool ok = open && hwi == Handle() && cbwh == sizeof(wave::WAVEHDR);
    if (!ok) ++badHandles;
    return ok;
  }
  wave::MMRESULT Call(const std::string& name) {
    log.push_back(name);
    auto it = failures_.find({name, Calls(name)});
    return it == failures_.end() ? wave::MMSYSERR_NOERROR : it->second;
  }
  void HandBack(wave::WAVEHDR* h) {
    h->dwFlags = (h->dwFlags & ~wave::WHDR_INQUEUE) | wave::WHDR_DONE;
    ui_.Post([this, h] { callback_(Handle(), h); });
  }

  // The open device's handle: any value the program cannot mistake.
  wave::HWAVEIN Handle() { return reinterpret_cast<wave::HWAVEIN>(&deviceCell_); }

  UiQueue& ui_;
  int deviceCell_ = 0;
  wave::WaveInCallback callback_;
  std::map<std::pair<std::string, int>, wave::MMRESULT> failures_;
};
