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

class FakeWaveIn : public WaveInInterface {
 public:
  explicit FakeWaveIn(UiQueue& ui) : ui_(ui) {}
  // Buffers still queued are released, as the system does when the
  // program ends.
  ~FakeWaveIn() override {
    for (WAVEHDR* h : queue) {
      delete[] h->lpData;
      delete h;
    }
  }

  // The nth call (from 1) of the named operation returns code.
  void FailOn(const std::string& call, int nth, MMRESULT code) { failures_[{call, nth}] = code; }

  // Fills the oldest queued buffer with frames (silence if empty) and posts it.
  void Fill(const std::vector<uint8_t>& frames = {}) {
    WAVEHDR* h = queue.front();
    queue.pop_front();
    std::memcpy(h->lpData, frames.data(), std::min<size_t>(frames.size(), h->dwBufferLength));
    h->dwBytesRecorded = h->dwBufferLength;
    HandBack(h);
  }

  std::vector<std::string> log;  // the calls, in order
  std::deque<WAVEHDR*> queue;    // added, not yet handed back
  bool open = false;
  bool allClearedOnAdd = true;   // every data block added read as silence
  int badHandles = 0;            // calls with a handle that is not the open device

  int Calls(const std::string& name) const {
    return static_cast<int>(std::count(log.begin(), log.end(), name));
  }

  MMRESULT waveInOpen(HWAVEIN* phwi, unsigned, const WAVEFORMATEX* pwfx, WaveInCallback callback,
                      uint32_t fdwOpen) override {
    format = *pwfx;
    if (fdwOpen & WAVE_FORMAT_QUERY) return Call("query");
    if (MMRESULT r = Call("open")) return r;
    *phwi = Handle();
    callback_ = std::move(callback);
    open = true;
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* h, unsigned cbwh) override {
    if (!Valid(hwi, cbwh)) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = Call("prepare")) return r;
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* h, unsigned cbwh) override {
    if (!Valid(hwi, cbwh)) return MMSYSERR_INVALHANDLE;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (MMRESULT r = Call("unprepare")) return r;
    h->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* h, unsigned cbwh) override {
    if (!Valid(hwi, cbwh)) return MMSYSERR_INVALHANDLE;
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (MMRESULT r = Call("add")) return r;
    allClearedOnAdd = allClearedOnAdd && h->dwBufferLength == 2400 &&
                      std::all_of(h->lpData, h->lpData + h->dwBufferLength,
                                  [](char c) { return c == 0; });
    h->dwFlags = (h->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    queue.push_back(h);
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInStart(HWAVEIN hwi) override {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    return Call("start");
  }
  MMRESULT waveInReset(HWAVEIN hwi) override {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    log.push_back("reset");
    while (!queue.empty()) {
      HandBack(queue.front());
      queue.pop_front();
    }
    return MMSYSERR_NOERROR;
  }
  MMRESULT waveInClose(HWAVEIN hwi) override {
    if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
    log.push_back("close");
    if (!queue.empty()) return WAVERR_STILLPLAYING;
    open = false;
    return MMSYSERR_NOERROR;
  }

  WAVEFORMATEX format{};

 private:
  bool Valid(HWAVEIN hwi, unsigned cbwh = sizeof(WAVEHDR)) {
    const bool ok = open && hwi == Handle() && cbwh == sizeof(WAVEHDR);
    if (!ok) ++badHandles;
    return ok;
  }
  MMRESULT Call(const std::string& name) {
    log.push_back(name);
    auto it = failures_.find({name, Calls(name)});
    return it == failures_.end() ? MMSYSERR_NOERROR : it->second;
  }
  void HandBack(WAVEHDR* h) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    ui_.Post([this, h] { callback_(Handle(), h); });
  }

  // The open device's handle: any value the program cannot mistake.
  HWAVEIN Handle() { return reinterpret_cast<HWAVEIN>(&deviceCell_); }

  UiQueue& ui_;
  int deviceCell_ = 0;
  WaveInCallback callback_;
  std::map<std::pair<std::string, int>, MMRESULT> failures_;
};
