// The wave-input interface over ALSA.
//
// Device 0 is the ALSA PCM "default" (on a desktop the sound server's
// default input, on a bare system the first card); ALSA's own configuration
// decides what that is. An open device records in a capture thread of its
// own that fills the queued buffers in the order they were added and posts
// each one, once full, to the user-interface thread. Sound that arrives
// while no buffer is queued waits in the device (up to 200 ms), so a late
// replacement costs delay rather than sound. When the input goes
// away (the sound server stops, the card is unplugged), the queued buffers
// are handed back and every later prepare, add or start fails with
// MMSYSERR_NODRIVER.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/wavein/wavein.h"

// Readable at any time, from any thread.
// Sound that arrives while no buffer is queued is held (up to 200 ms) and
// goes into the next buffers added; only beyond that is it lost.
struct WaveInCounters {
  uint64_t BuffersFilled = 0;   // buffers handed back full (not by a reset)
  uint64_t Overruns = 0;        // times recorded sound was lost: held sound overflowed, or the input overran
  uint64_t FramesDropped = 0;   // frames lost because the held sound overflowed
  uint64_t MostFramesHeld = 0;  // the most sound held at once for want of a buffer
  uint64_t ArrivedWithNoBuffer = 0;  // times sound arrived with no buffer queued (then held)
};

class AlsaCaptureDevice;

class AlsaWaveIn final : public WaveInInterface {
 public:
  // post carries the notifications to the user-interface thread. The PCM
  // name is "default" in the program.
  explicit AlsaWaveIn(PostToUiThread post, std::string pcmName = "default");
  // Stops and closes every device still open, queued buffers and all,
  // without notifications.
  ~AlsaWaveIn() override;
  AlsaWaveIn(const AlsaWaveIn&) = delete;
  AlsaWaveIn& operator=(const AlsaWaveIn&) = delete;

  MMRESULT waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                      WaveInCallback callback, uint32_t fdwOpen) override;
  MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) override;
  MMRESULT waveInStart(HWAVEIN hwi) override;
  MMRESULT waveInReset(HWAVEIN hwi) override;
  MMRESULT waveInClose(HWAVEIN hwi) override;

  // Summed over every device this interface has opened.
  WaveInCounters Counters() const;

  struct AtomicCounters {
    std::atomic<uint64_t> BuffersFilled{0};
    std::atomic<uint64_t> Overruns{0};
    std::atomic<uint64_t> FramesDropped{0};
    std::atomic<uint64_t> MostFramesHeld{0};
    std::atomic<uint64_t> ArrivedWithNoBuffer{0};
  };

 private:
  AlsaCaptureDevice* Find(HWAVEIN hwi);

  PostToUiThread post_;
  std::string pcmName_;
  AtomicCounters counters_;
  std::mutex devicesMutex_;
  std::map<HWAVEIN, std::unique_ptr<AlsaCaptureDevice>> devices_;
};
