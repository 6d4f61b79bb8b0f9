#include "platform/linux/sound/alsa/alsa_wave_in.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/sound/alsa/suspend_recovery.h"

using namespace wave;

namespace {

constexpr snd_pcm_uframes_t PeriodFrames = 600;  // 12.5 ms at 48 000 frames/s
// ALSA's buffer holds 200 ms: sound waits there while no buffer is queued
// or the window is busy; only beyond it is sound lost (an overrun).
constexpr unsigned PeriodsPerBuffer = 16;
// How often a silent input is checked for having gone away, in seconds.
constexpr double SilenceCheckSeconds = 0.2;

// alsa-lib's own messages ("ALSA lib confmisc.c:...: Cannot get card index
// for 9", before an open of hw:9 fails, say) are left unsaid: an open that
// fails says why in one line of the program's own.
void SayNothing(const char*, int, const char*, int, const char*, ...) {}

MMRESULT OpenResult(int err) {
  switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return MMSYSERR_BADDEVICEID;
    case EBUSY:
    case EAGAIN:
      return MMSYSERR_ALLOCATED;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    default:
      return MMSYSERR_ERROR;
  }
}

// What a configuration of the PCM came to: a wave-input result, and for a
// failure what the PCM did (to follow its name) and ALSA's error.
struct Configured {
  MMRESULT result = MMSYSERR_NOERROR;
  const char* refused = "";
  int err = 0;
};

// Sets the meter's format on pcm, and for a real open also the period and
// buffer sizes and the wake-up threshold.
Configured Configure(snd_pcm_t* pcm, bool install) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err < 0) return {MMSYSERR_ERROR, "did not give its settings", err};
  if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm, hw, MeterCaptureFormat.nChannels)) < 0 ||
      (err = snd_pcm_hw_params_set_rate(pcm, hw, MeterCaptureFormat.nSamplesPerSec, 0)) < 0)
    return {WAVERR_BADFORMAT, "cannot record 48000 frames a second, 16-bit, two channels", err};
  if (!install) return {};

  snd_pcm_uframes_t period = PeriodFrames;
  int dir = 0;
  snd_pcm_uframes_t buffer = PeriodFrames * PeriodsPerBuffer;
  if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0 ||
      (err = snd_pcm_hw_params(pcm, hw)) < 0)
    return {MMSYSERR_ERROR, "refused the period and buffer sizes", err};

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw, period)) < 0 || (err = snd_pcm_sw_params(pcm, sw)) < 0)
    return {MMSYSERR_ERROR, "refused the wake-up threshold", err};
  return {};
}

// The recovery's calls on a real PCM.
class AlsaSuspendedPcm final : public SuspendedPcm {
 public:
  explicit AlsaSuspendedPcm(snd_pcm_t* pcm) : pcm_(pcm) {}
  int Resume() override { return snd_pcm_resume(pcm_); }
  int Prepare() override { return snd_pcm_prepare(pcm_); }
  int Start() override { return snd_pcm_start(pcm_); }
  bool Running() const override { return snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING; }

 private:
  snd_pcm_t* const pcm_;
};

}  // namespace

// One open input: the PCM, the buffers queued on it, and the buffers done
// and waiting to be handed back. Everything runs on the loop's thread.
class AlsaCaptureDevice final : public WaveInDevice {
 public:
  AlsaCaptureDevice(snd_pcm_t* pcm, WaveInCallback callback, EventLoop& loop, WaveInCounters& counters)
      : pcm_(pcm),
        buffers_(this, std::move(callback)),
        loop_(loop),
        counters_(counters),
        suspendedPcm_(pcm),
        recovery_(suspendedPcm_, loop, [this](bool recording) { OnSuspendOver(recording); }) {}

  ~AlsaCaptureDevice() override {
    recovery_.Cancel();
    StopWatching();
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }

  bool Failed() const { return failed_; }
  bool Held() const { return buffers_.Held(); }

  MMRESULT Add(WAVEHDR* pwh) {
    buffers_.Queue(pwh);
    // Sound that waited for a buffer is read at the loop's next turn.
    if (waiting_) {
      waiting_ = false;
      UpdateWatching();
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() {
    if (failed_) return MMSYSERR_NODRIVER;
    if (recording_) return MMSYSERR_NOERROR;
    int err = 0;
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) err = snd_pcm_prepare(pcm_);
    if (err >= 0) err = snd_pcm_start(pcm_);
    if (err < 0 || !StartWatching()) {
      snd_pcm_drop(pcm_);
      return MMSYSERR_NODRIVER;
    }
    recording_ = true;
    waiting_ = false;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() {
    if (recording_) {
      recording_ = false;
      recovery_.Cancel();
      StopWatching();
      snd_pcm_drop(pcm_);
    }
    buffers_.AllDone();
    // The buffers come back after this call has returned.
    loop_.Post([this, alive = buffers_.Alive()] {
      if (!alive.expired()) buffers_.HandBack();
    });
    return MMSYSERR_NOERROR;
  }

 private:
  // Watches the PCM's descriptors, and checks a silent input now and then.
  bool StartWatching() {
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0) return false;
    fds_.resize(static_cast<size_t>(count));
    if (snd_pcm_poll_descriptors(pcm_, fds_.data(), static_cast<unsigned>(count)) != count) return false;
    for (const pollfd& fd : fds_) {
      const unsigned events = ((fd.events & POLLIN) ? EventLoop::Readable : 0u) |
                              ((fd.events & POLLOUT) ? EventLoop::Writable : 0u);
      watchEvents_.push_back(events);
      watches_.push_back(loop_.WatchFd(fd.fd, events, [this](int, unsigned) { OnReady(); }));
    }
    readSinceCheck_ = false;
    ScheduleSilenceCheck();
    return true;
  }

  void StopWatching() {
    for (EventLoop::WatchId watch : watches_) loop_.Unwatch(watch);
    watches_.clear();
    watchEvents_.clear();
    loop_.StopTimer(silenceCheck_);
    silenceCheck_ = 0;
  }

  // The PCM is watched unless sound waits for a buffer (it would be found
  // ready at every turn) or the PCM is coming back from a suspend (it
  // answers every poll with an error until then).
  void UpdateWatching() {
    const bool on = !waiting_ && !recovery_.UnderWay();
    for (size_t i = 0; i < watches_.size(); ++i) loop_.SetWatchEvents(watches_[i], on ? watchEvents_[i] : 0);
  }

  void ScheduleSilenceCheck() {
    silenceCheck_ = loop_.StartTimer(SilenceCheckSeconds, [this] {
      silenceCheck_ = 0;
      const bool silent = !readSinceCheck_;
      readSinceCheck_ = false;
      ScheduleSilenceCheck();
      // A stalled input that has gone away shows it at the next look.
      if (silent) Read();
    });
  }

  void OnReady() {
    for (pollfd& fd : fds_) fd.revents = 0;
    if (poll(fds_.data(), fds_.size(), 0) < 0) return;
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents(pcm_, fds_.data(), static_cast<unsigned>(fds_.size()), &revents) < 0)
      revents = POLLERR;
    if (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) Read();
  }

  // Reads what the input holds into the queued buffers, front first, and
  // hands back each one that is full.
  void Read() {
    if (!recording_ || recovery_.UnderWay()) return;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail < 0) {
      Recover(static_cast<int>(avail));
      return;
    }
    counters_.MostFramesHeld = std::max<uint64_t>(counters_.MostFramesHeld, static_cast<uint64_t>(avail));
    while (avail > 0 && buffers_.Queued()) {
      WAVEHDR* front = buffers_.Front();
      const uint32_t capacity = front->dwBufferLength / MeterCaptureFormat.nBlockAlign;
      const uint32_t recorded = front->dwBytesRecorded / MeterCaptureFormat.nBlockAlign;
      const auto want = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(avail), capacity - recorded);
      const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, front->lpData + front->dwBytesRecorded, want);
      if (got == -EAGAIN) break;
      if (got < 0) {
        Recover(static_cast<int>(got));
        return;
      }
      readSinceCheck_ = true;
      front->dwBytesRecorded += static_cast<uint32_t>(got) * MeterCaptureFormat.nBlockAlign;
      avail -= got;
      if (front->dwBytesRecorded / MeterCaptureFormat.nBlockAlign == capacity) {
        buffers_.FrontDone();
        counters_.BuffersFilled++;
      }
    }
    // A period or more waits with no buffer to take it: stop watching until
    // one is added, or the loop would find the input ready at every turn.
    if (!buffers_.Queued() && avail >= static_cast<snd_pcm_sframes_t>(PeriodFrames) && !waiting_) {
      waiting_ = true;
      counters_.ArrivedWithNoBuffer++;
      UpdateWatching();
    }
    buffers_.HandBack();  // last: the device may be closed by then
  }

  // The PCM answered err to a read. After an overrun it is prepared and
  // started again at once; after the system's suspend it comes back through
  // the recovery, from the loop; any other error means the input has gone
  // away. Called last in a pass: it may hand buffers back.
  void Recover(int err) {
    switch (-err) {
      case EINTR:
        return;
      case EPIPE:
        counters_.Overruns++;
        if (snd_pcm_prepare(pcm_) >= 0 && snd_pcm_start(pcm_) >= 0) return;
        break;
      case ESTRPIPE:
        counters_.Overruns++;
        recovery_.Begin();
        UpdateWatching();
        return;
    }
    Fail();
  }

  void OnSuspendOver(bool recording) {
    if (!recording) {
      Fail();
      return;
    }
    UpdateWatching();
  }

  // The input is gone for good: hand everything back and refuse more.
  void Fail() {
    failed_ = true;
    recording_ = false;
    recovery_.Cancel();
    StopWatching();
    buffers_.AllDone();
    buffers_.HandBack();
  }

  snd_pcm_t* const pcm_;
  CaptureBuffers buffers_;
  EventLoop& loop_;
  WaveInCounters& counters_;
  AlsaSuspendedPcm suspendedPcm_;
  SuspendRecovery recovery_;  // under way from a suspend until the PCM records again
  std::vector<pollfd> fds_;
  std::vector<EventLoop::WatchId> watches_;
  std::vector<unsigned> watchEvents_;
  EventLoop::TimerId silenceCheck_ = 0;
  bool recording_ = false;       // started and not reset since
  bool failed_ = false;          // the input has gone away
  bool waiting_ = false;         // sound waits for a buffer
  bool readSinceCheck_ = false;  // sound came since the last silence check
};

template class CaptureWaveIn<AlsaCaptureDevice>;

AlsaWaveIn::AlsaWaveIn(EventLoop& loop, std::string pcmName) : loop_(loop), pcmName_(std::move(pcmName)) {}

AlsaWaveIn::~AlsaWaveIn() { CloseAll(); }

MMRESULT AlsaWaveIn::waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx,
                                WaveInCallback callback, uint32_t fdwOpen) {
  const bool query = fdwOpen & WAVE_FORMAT_QUERY;
  if (fdwOpen & ~(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return MMSYSERR_INVALFLAG;
  if (pwfx == nullptr || (!query && (phwi == nullptr || !callback))) return MMSYSERR_INVALPARAM;
  if (uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  if (*pwfx != MeterCaptureFormat) return WAVERR_BADFORMAT;

  snd_lib_error_set_handler(SayNothing);
  snd_pcm_t* pcm = nullptr;
  const std::string named = "ALSA's \"" + pcmName_ + "\"";
  const int err = snd_pcm_open(&pcm, pcmName_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) {
    const MMRESULT result = OpenResult(err);
    if (query) return result;
    OpenFailure why{named + " cannot be opened for recording (" + snd_strerror(err) + ")"};
    // No PCM of that name, or no card where it points.
    why.noSuchInput = err == -ENOENT || err == -ENODEV || err == -ENXIO;
    return OpenFailed(result, std::move(why));
  }
  const Configured configured = Configure(pcm, !query);
  if (query || configured.result != MMSYSERR_NOERROR) {
    snd_pcm_close(pcm);
    if (query) return configured.result;
    return OpenFailed(configured.result,
                      {named + " " + configured.refused + " (" + snd_strerror(configured.err) + ")"});
  }

  *phwi = Insert(std::make_unique<AlsaCaptureDevice>(pcm, std::move(callback), loop_, counters_));
  return MMSYSERR_NOERROR;
}
