#include "platform/wavein/alsa_wavein.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace {

constexpr snd_pcm_uframes_t PeriodFrames = 600;  // 12.5 ms at 48 000 frames/s
constexpr unsigned PeriodsPerBuffer = 4;
constexpr int IdlePollMs = 200;  // how often a silent input is checked for errors
// Sound recorded while no buffer is queued is held, up to this much (200 ms),
// and goes into the next buffers added; beyond it the oldest is lost.
constexpr size_t HeldFramesLimit = 16 * PeriodFrames;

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

bool SampleFormat(const WAVEFORMATEX& f, snd_pcm_format_t& out) {
  if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels == 0) return false;
  switch (f.wBitsPerSample) {
    case 8: out = SND_PCM_FORMAT_U8; break;
    case 16: out = SND_PCM_FORMAT_S16_LE; break;
    case 24: out = SND_PCM_FORMAT_S24_3LE; break;
    case 32: out = SND_PCM_FORMAT_S32_LE; break;
    default: return false;
  }
  return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nSamplesPerSec > 0;
}

// Sets the format on pcm, and for a real open also the period and buffer
// sizes and the wake-up threshold. Returns a wave-input result.
MMRESULT Configure(snd_pcm_t* pcm, const WAVEFORMATEX& f, bool install) {
  snd_pcm_format_t format;
  if (!SampleFormat(f, format)) return WAVERR_BADFORMAT;
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return MMSYSERR_ERROR;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, format) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, f.nChannels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, f.nSamplesPerSec, 0) < 0)
    return WAVERR_BADFORMAT;
  if (!install) return MMSYSERR_NOERROR;

  snd_pcm_uframes_t period = PeriodFrames;
  int dir = 0;
  snd_pcm_uframes_t buffer = PeriodFrames * PeriodsPerBuffer;
  if (snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 ||
      snd_pcm_hw_params(pcm, hw) < 0)
    return MMSYSERR_ERROR;

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
      snd_pcm_sw_params_set_avail_min(pcm, sw, period) < 0 || snd_pcm_sw_params(pcm, sw) < 0)
    return MMSYSERR_ERROR;
  return MMSYSERR_NOERROR;
}

// A bounded first-in first-out store of bytes that keeps the newest.
class ByteRing {
 public:
  explicit ByteRing(size_t capacity) : bytes_(capacity) {}

  size_t Size() const { return size_; }
  void Clear() { start_ = size_ = 0; }

  // Appends n bytes; returns how many of the oldest were lost to make room.
  size_t Put(const char* data, size_t n) {
    size_t lost = 0;
    if (n > bytes_.size()) {
      lost = n - bytes_.size();
      data += lost;
      n = bytes_.size();
    }
    const size_t overflow = size_ + n > bytes_.size() ? size_ + n - bytes_.size() : 0;
    Drop(overflow);
    lost += overflow;
    for (size_t done = 0; done < n;) {
      const size_t end = (start_ + size_) % bytes_.size();
      const size_t run = std::min(n - done, bytes_.size() - end);
      std::memcpy(bytes_.data() + end, data + done, run);
      size_ += run;
      done += run;
    }
    return lost;
  }

  // Moves up to n of the oldest bytes to out; returns how many.
  size_t Take(char* out, size_t n) {
    n = std::min(n, size_);
    for (size_t done = 0; done < n;) {
      const size_t run = std::min(n - done, bytes_.size() - start_);
      std::memcpy(out + done, bytes_.data() + start_, run);
      Drop(run);
      done += run;
    }
    return n;
  }

 private:
  void Drop(size_t n) {
    start_ = (start_ + n) % bytes_.size();
    size_ -= n;
  }

  std::vector<char> bytes_;
  size_t start_ = 0;
  size_t size_ = 0;
};

MMRESULT CheckHeader(const WAVEHDR* pwh, uint32_t cbwh) {
  if (pwh == nullptr || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

// One open input: the PCM, the queue of buffers and the capture thread.
// The PCM is touched only by the capture thread once it runs; the other
// calls come from the user-interface thread and meet it under mutex_.
class AlsaCaptureDevice final : public WaveInDevice {
 public:
  AlsaCaptureDevice(snd_pcm_t* pcm, unsigned frameBytes, WaveInCallback callback,
                    const PostToUiThread& post, AlsaWaveIn::AtomicCounters& counters)
      : pcm_(pcm),
        frameBytes_(frameBytes),
        callback_(std::move(callback)),
        post_(post),
        counters_(counters),
        wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        held_(HeldFramesLimit * frameBytes) {
    thread_ = std::thread([this] { Run(); });
  }

  ~AlsaCaptureDevice() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    Wake();
    thread_.join();
    snd_pcm_close(pcm_);
    close(wakeFd_);
  }

  bool Failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

  bool HasQueued() {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
  }

  MMRESULT Add(WAVEHDR* pwh) {
    std::lock_guard lock(mutex_);
    if (failed_) return MMSYSERR_NODRIVER;
    pwh->dwBytesRecorded = 0;
    pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    queue_.push_back(pwh);
    FillQueued();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() {
    {
      std::lock_guard lock(mutex_);
      if (failed_) return MMSYSERR_NODRIVER;
      recording_ = true;
    }
    Wake();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() {
    {
      std::lock_guard lock(mutex_);
      recording_ = false;
      held_.Clear();
      HandBackAll();
    }
    Wake();
    return MMSYSERR_NOERROR;
  }

 private:
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  }

  void DrainWake() {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
  }

  // With mutex_ held: the buffer goes back to its owner.
  void HandBack(WAVEHDR* pwh) {
    pwh->dwFlags = (pwh->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    post_([callback = callback_, device = static_cast<HWAVEIN>(this), pwh] { callback(device, pwh); });
  }

  void HandBackAll() {
    while (!queue_.empty()) {
      HandBack(queue_.front());
      queue_.pop_front();
    }
  }

  // The input is gone for good: hand everything back and refuse more.
  void Fail() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    recording_ = false;
    HandBackAll();
  }

  // With mutex_ held: moves held sound into the queued buffers, front
  // first, handing back each one that is full.
  void FillQueued() {
    while (!queue_.empty() && held_.Size() > 0) {
      WAVEHDR* front = queue_.front();
      const uint32_t capacity = front->dwBufferLength / frameBytes_ * frameBytes_;
      front->dwBytesRecorded += held_.Take(front->lpData + front->dwBytesRecorded,
                                           capacity - front->dwBytesRecorded);
      if (front->dwBytesRecorded < capacity) break;
      queue_.pop_front();
      HandBack(front);
      counters_.BuffersFilled++;
    }
  }

  // Takes recorded frames in: into the queued buffers, or held until
  // buffers are added.
  void Deliver(const char* data, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!recording_) return;  // reset while these were read
    if (queue_.empty()) counters_.ArrivedWithNoBuffer++;
    const size_t lost = held_.Put(data, bytes);
    if (lost > 0) {
      if (!losing_) counters_.Overruns++;
      counters_.FramesDropped += lost / frameBytes_;
    }
    losing_ = lost > 0;
    FillQueued();
    const uint64_t heldFrames = held_.Size() / frameBytes_;
    if (heldFrames > counters_.MostFramesHeld) counters_.MostFramesHeld = heldFrames;
  }

  // After an overrun or a suspend the input is prepared and started again;
  // any other error means it has gone away.
  bool Recover(int err) {
    if (err != -EPIPE && err != -ESTRPIPE && err != -EINTR) return false;
    if (snd_pcm_recover(pcm_, err, 1) < 0) return false;
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING && snd_pcm_start(pcm_) < 0) return false;
    if (err != -EINTR) counters_.Overruns++;
    return true;
  }

  void Run() {
    std::vector<char> chunk(PeriodFrames * frameBytes_);
    std::vector<pollfd> fds;
    bool running = false;
    bool gone = false;
    for (;;) {
      bool want;
      {
        std::lock_guard lock(mutex_);
        if (quit_) break;
        want = recording_ && !failed_;
      }
      if (want && !running && !gone) {
        int err = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) err = snd_pcm_prepare(pcm_);
        if (err >= 0) err = snd_pcm_start(pcm_);
        if (err < 0) {
          gone = true;
          Fail();
          continue;
        }
        running = true;
        losing_ = false;
      } else if (!want && running) {
        snd_pcm_drop(pcm_);
        running = false;
      }

      if (!running) {
        pollfd wake{wakeFd_, POLLIN, 0};
        poll(&wake, 1, -1);
        DrainWake();
        continue;
      }

      const int count = snd_pcm_poll_descriptors_count(pcm_);
      fds.resize(1 + std::max(count, 0));
      fds[0] = {wakeFd_, POLLIN, 0};
      const int filled = count > 0 ? snd_pcm_poll_descriptors(pcm_, fds.data() + 1, count) : 0;
      const int ready = poll(fds.data(), 1 + filled, IdlePollMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        gone = true;
        running = false;
        Fail();
        continue;
      }
      if (fds[0].revents & POLLIN) DrainWake();
      if (ready > 0 && filled > 0) {
        unsigned short revents = 0;
        if (snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, filled, &revents) < 0)
          revents = POLLERR;
        if (!(revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) continue;
      }

      // Also after a silent interval, so that a stalled input that has
      // gone away is noticed.
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
      if (avail < 0) {
        if (!Recover(static_cast<int>(avail))) {
          gone = true;
          running = false;
          Fail();
        }
        continue;
      }
      while (avail > 0) {
        const auto frames = std::min<snd_pcm_uframes_t>(avail, PeriodFrames);
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, chunk.data(), frames);
        if (got == -EAGAIN) break;
        if (got < 0) {
          if (!Recover(static_cast<int>(got))) {
            gone = true;
            running = false;
            Fail();
          }
          break;
        }
        Deliver(chunk.data(), static_cast<size_t>(got) * frameBytes_);
        avail -= got;
      }
    }
    if (running) snd_pcm_drop(pcm_);
  }

  snd_pcm_t* const pcm_;
  const unsigned frameBytes_;
  const WaveInCallback callback_;
  const PostToUiThread& post_;
  AlsaWaveIn::AtomicCounters& counters_;
  const int wakeFd_;

  std::mutex mutex_;
  std::deque<WAVEHDR*> queue_;  // added, not yet handed back
  bool recording_ = false;      // started and not reset since
  bool failed_ = false;         // the input has gone away
  bool quit_ = false;
  bool losing_ = false;         // held sound is overflowing for want of buffers
  ByteRing held_;               // recorded, waiting for a buffer
  std::thread thread_;
};

AlsaWaveIn::AlsaWaveIn(PostToUiThread post, std::string pcmName)
    : post_(std::move(post)), pcmName_(std::move(pcmName)) {}

AlsaWaveIn::~AlsaWaveIn() = default;

AlsaCaptureDevice* AlsaWaveIn::Find(HWAVEIN hwi) {
  std::lock_guard lock(devicesMutex_);
  auto it = devices_.find(hwi);
  return it == devices_.end() ? nullptr : it->second.get();
}

MMRESULT AlsaWaveIn::waveInOpen(HWAVEIN* phwi, uint32_t uDeviceID, const WAVEFORMATEX* pwfx,
                                WaveInCallback callback, uint32_t fdwOpen) {
  const bool query = fdwOpen & WAVE_FORMAT_QUERY;
  if (fdwOpen & ~(WAVE_FORMAT_QUERY | CALLBACK_WINDOW)) return MMSYSERR_INVALFLAG;
  if (pwfx == nullptr || (!query && (phwi == nullptr || !callback))) return MMSYSERR_INVALPARAM;
  if (uDeviceID != 0) return MMSYSERR_BADDEVICEID;

  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, pcmName_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) return OpenResult(err);
  MMRESULT result = Configure(pcm, *pwfx, !query);
  if (query || result != MMSYSERR_NOERROR) {
    snd_pcm_close(pcm);
    return result;
  }

  auto device = std::make_unique<AlsaCaptureDevice>(pcm, pwfx->nBlockAlign, std::move(callback),
                                                    post_, counters_);
  HWAVEIN handle = device.get();
  {
    std::lock_guard lock(devicesMutex_);
    devices_.emplace(handle, std::move(device));
  }
  *phwi = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveIn::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  AlsaCaptureDevice* device = Find(hwi);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (pwh->lpData == nullptr) return MMSYSERR_INVALPARAM;
  if (device->Failed()) return MMSYSERR_NODRIVER;
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveIn::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  if (Find(hwi) == nullptr) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveIn::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, uint32_t cbwh) {
  AlsaCaptureDevice* device = Find(hwi);
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = CheckHeader(pwh, cbwh)) return r;
  if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  return device->Add(pwh);
}

MMRESULT AlsaWaveIn::waveInStart(HWAVEIN hwi) {
  AlsaCaptureDevice* device = Find(hwi);
  return device == nullptr ? MMSYSERR_INVALHANDLE : device->Start();
}

MMRESULT AlsaWaveIn::waveInReset(HWAVEIN hwi) {
  AlsaCaptureDevice* device = Find(hwi);
  return device == nullptr ? MMSYSERR_INVALHANDLE : device->Reset();
}

MMRESULT AlsaWaveIn::waveInClose(HWAVEIN hwi) {
  std::unique_ptr<AlsaCaptureDevice> closing;
  {
    std::lock_guard lock(devicesMutex_);
    auto it = devices_.find(hwi);
    if (it == devices_.end()) return MMSYSERR_INVALHANDLE;
    if (it->second->HasQueued()) return WAVERR_STILLPLAYING;
    closing = std::move(it->second);
    devices_.erase(it);
  }
  return MMSYSERR_NOERROR;  // closing stops the thread and closes the PCM
}

WaveInCounters AlsaWaveIn::Counters() const {
  return {counters_.BuffersFilled.load(), counters_.Overruns.load(),
          counters_.FramesDropped.load(), counters_.MostFramesHeld.load(),
          counters_.ArrivedWithNoBuffer.load()};
}
