// A wave input that outlives the input it records from, for a meter left
// running on a wall (--keep-running): towards the meter it is a device that
// never fails, and behind it the real input is opened, lost and opened again.
//
// - While the real input delivers, each full buffer it hands back is copied
//   into the meter's front buffer, which goes back to the meter at once.
// - When no buffer has come for 200 ms (a suspended source, a stopped
//   server), the meter's buffers go back filled with silence, one every
//   12.5 ms as the clock runs, so that the needles fall as they do in
//   silence; they meter again with the next buffer that comes.
// - When the real input fails (its open fails, at the start too, or a call
//   on it fails: the server gone, the device unplugged), it is closed and
//   opened again at once, then once a second until an open succeeds;
//   meanwhile the meter is fed silence. Optionally an input that has sent
//   nothing for a while is taken as lost too (for a platform whose input
//   just stops when its device goes away).
// - The program is told once when the input is lost and once when sound
//   comes from it again.
//
// It keeps three buffers of its own on the real input, made at each open
// of it and reused from buffer to buffer. Every call runs on the
// user-interface thread, and the meter's buffers go back from timers or
// from the real input's notifications, never within a call of this
// interface.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "meter/timers.h"
#include "meter/wave_in.h"
#include "metering/block_analysis.h"

// What the program hears of the real input.
class InputEvents {
 public:
  virtual ~InputEvents() = default;
  // The input was lost: a call on it failed with `code`, or nothing came
  // for a while (`code` is 0), and `reopened` says whether opening it
  // again at once succeeded. At the start (no sound yet), the open failed
  // with `code`.
  virtual void InputLost(wave::MMRESULT code, bool reopened) = 0;
  // Sound comes from the input again.
  virtual void InputBack() = 0;
};

class ReopeningWaveIn final : public wave::WaveInInterface {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Timing {
    double stallSeconds = 0.2;   // without a buffer, after which silence is fed
    double retrySeconds = 1.0;   // between opens of a lost input
    // Without a buffer, after which the input counts as lost (none: only a
    // failed call loses it).
    std::optional<double> lostAfterSilentSeconds;
  };

  // The real input, the timers and the events outlive this object.
  ReopeningWaveIn(wave::WaveInInterface& input, Timers& timers, InputEvents& events, Timing timing,
                  Clock clock = std::chrono::steady_clock::now);
  ~ReopeningWaveIn() override;
  ReopeningWaveIn(const ReopeningWaveIn&) = delete;
  ReopeningWaveIn& operator=(const ReopeningWaveIn&) = delete;

  // A format query goes to the real input. An open always succeeds: if the
  // real input cannot be opened, it is tried again once a second.
  wave::MMRESULT waveInOpen(wave::HWAVEIN* phwi, unsigned uDeviceID, const wave::WAVEFORMATEX* pwfx,
                            wave::WaveInCallback callback, uint32_t fdwOpen) override;
  wave::MMRESULT waveInPrepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInUnprepareHeader(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInAddBuffer(wave::HWAVEIN hwi, wave::WAVEHDR* pwh, unsigned cbwh) override;
  wave::MMRESULT waveInStart(wave::HWAVEIN hwi) override;
  // Stops the real input too; every queued buffer goes back, unfilled.
  wave::MMRESULT waveInReset(wave::HWAVEIN hwi) override;
  wave::MMRESULT waveInClose(wave::HWAVEIN hwi) override;

  // Whether the real input is open and recording for the meter now.
  bool RealInputOpen() const { return live_ != nullptr; }
  // Whether the meter is being fed silence now.
  bool FeedingSilence() const { return silent_; }

 private:
  // One open of the real input with its three buffers. A session that is
  // given up is reset and closed once its buffers are all back.
  struct Session {
    wave::HWAVEIN device = nullptr;
    struct Buffer {
      wave::WAVEHDR header{};
      std::array<char, BytesPerBuffer> data{};
    };
    std::array<Buffer, 3> buffers;
    int held = 0;  // buffers the real input has not handed back
    bool givenUp = false;
  };
  struct MeterDevice final : wave::WaveInDevice {};

  // Opens the real input with its three buffers queued (and started, if
  // the meter has started); on a failure returns its result.
  wave::MMRESULT OpenRealInput();
  void FromRealInput(Session* session, wave::WAVEHDR* header);
  void GiveUp(Session* session);
  void CloseIfDone(Session* session);
  void Lose(wave::MMRESULT code);
  void TryAgain();
  void Stalled();
  void StartSilence();
  void StopSilence();
  void SilenceTick();
  // The stall timer from now, or (SoundCame) from the last full buffer.
  void RestartStallTimer();
  void SoundCame();
  void StopTimers();
  // Hands the meter's front buffer back, holding `bytes` of sound (null:
  // silence). Returns false when the meter closed this device meanwhile.
  bool HandBackFront(const char* bytes);

  wave::WaveInInterface& input_;
  Timers& timers_;
  InputEvents& events_;
  const Timing timing_;
  const Clock clock_;

  std::unique_ptr<MeterDevice> meterDevice_;
  wave::WaveInCallback meterCallback_;
  unsigned deviceId_ = 0;
  wave::WAVEFORMATEX format_{};
  std::deque<wave::WAVEHDR*> meterQueue_;
  bool started_ = false;

  std::list<std::unique_ptr<Session>> sessions_;
  Session* live_ = nullptr;
  bool lost_ = false;   // the program was told the input is lost, and not yet that it is back
  bool silent_ = false;
  std::chrono::steady_clock::time_point lastSound_;
  std::chrono::steady_clock::time_point silenceFrom_;
  uint64_t silentBuffers_ = 0;  // handed back since silenceFrom_

  Timers::TimerId stallTimer_ = 0;
  Timers::TimerId lostTimer_ = 0;
  Timers::TimerId tickTimer_ = 0;
  Timers::TimerId retryTimer_ = 0;
  Timers::TimerId handBackTimer_ = 0;
  // A loss not yet told: told with the result of the first open after it.
  std::optional<wave::MMRESULT> untoldLoss_;
};
