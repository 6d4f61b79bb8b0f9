/*
 * Presents the meter with one wave input device that keeps working while the real input behind it
 * is opened, lost and opened again. The meter's headers are only flagged and queued in
 * meterQueue_. Each full buffer from the real input (FromRealInput) is copied into the front one
 * and handed back. A stall timer notices when buffers stop coming and starts a silence tick that
 * hands back zeroed buffers. Lose gives up the live Session and schedules TryAgain. Given-up
 * sessions stay in sessions_ until all their buffers are back (held reaches 0), and only then are
 * they closed.
 */
#include "meter/reopening_wave_in.h"

#include <algorithm>
#include <cstring>

using namespace wave;

namespace {

// 600 frames, so 80 buffers a second.
constexpr std::chrono::microseconds BufferTime{12500};  // one buffer at 48 000 frames/s
// After a hold-up of the thread, no more silence than 200 ms goes back at
// once: the needles fall no faster than sound would make them.
constexpr uint64_t MostSilentBuffersAtOnce = 16;

// Timers take their delays in seconds as a double.
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

ReopeningWaveIn::ReopeningWaveIn(WaveInInterface& input, Timers& timers, InputEvents& events, Timing timing,
                                 Clock clock)
    : input_(input), timers_(timers), events_(events), timing_(timing), clock_(std::move(clock)) {}

// Timers go first, so none fires into a half-destroyed object. Then every session is reset and
// closed, given-up ones included, since they may still hold buffers.
ReopeningWaveIn::~ReopeningWaveIn() {
  StopTimers();
  // The real input's own end closes whatever is still queued on it.
  for (const auto& session : sessions_) {
    input_.waveInReset(session->device);
    input_.waveInClose(session->device);
  }
}

// A format query opens no meter device and changes no state.
MMRESULT ReopeningWaveIn::waveInOpen(HWAVEIN* phwi, unsigned uDeviceID, const WAVEFORMATEX* pwfx,
                                     WaveInCallback callback, uint32_t fdwOpen) {
  if (fdwOpen & WAVE_FORMAT_QUERY) return input_.waveInOpen(phwi, uDeviceID, pwfx, std::move(callback), fdwOpen);
  if (pwfx == nullptr || phwi == nullptr || !callback) return MMSYSERR_INVALPARAM;
  // Only one meter device at a time.
  if (meterDevice_) return MMSYSERR_ALLOCATED;
  meterDevice_ = std::make_unique<MeterDevice>();
  meterCallback_ = std::move(callback);
  deviceId_ = uDeviceID;
  // Kept, because every later reopen of the real input uses the same device and format.
  format_ = *pwfx;
  *phwi = meterDevice_.get();
  // A failed first open does not fail the meter's open. The program is told at once with reopened
  // false, and the next try waits retrySeconds.
  if (const MMRESULT result = OpenRealInput()) {
    lost_ = true;
    events_.InputLost(result, false);
    retryTimer_ = timers_.StartTimer(timing_.retrySeconds, [this] { TryAgain(); });
  }
  return MMSYSERR_NOERROR;
}

MMRESULT ReopeningWaveIn::OpenRealInput() {
  // The notification captures the raw Session pointer. The Session lives in sessions_ until
  // CloseIfDone or GiveUp removes it.
  auto owned = std::make_unique<Session>();
  Session* session = owned.get();
  const MMRESULT opened = input_.waveInOpen(
      &session->device, deviceId_, &format_, [this, session](HWAVEIN, WAVEHDR* header) { FromRealInput(session, header); },
      CALLBACK_WINDOW);
  // Nothing was queued, so dropping `owned` here frees the session.
  if (opened != MMSYSERR_NOERROR) return opened;
  // It is listed before any buffer is queued, so that GiveUp and CloseIfDone can find and remove
  // it.
  sessions_.push_back(std::move(owned));
  for (Session::Buffer& buffer : session->buffers) {
    buffer.header.lpData = buffer.data.data();
    buffer.header.dwBufferLength = BytesPerBuffer;
    MMRESULT result = input_.waveInPrepareHeader(session->device, &buffer.header, sizeof(WAVEHDR));
    if (result == MMSYSERR_NOERROR) result = input_.waveInAddBuffer(session->device, &buffer.header, sizeof(WAVEHDR));
    // Buffers already added are counted in held, so GiveUp's reset must bring them back before the
    // close.
    if (result != MMSYSERR_NOERROR) {
      GiveUp(session);
      return result;
    }
    session->held += 1;
  }
  // Before the meter starts, the buffers wait queued; waveInStart starts live_ later.
  if (started_) {
    if (const MMRESULT result = input_.waveInStart(session->device)) {
      GiveUp(session);
      return result;
    }
  }
  // live_ is set only once every step has succeeded.
  live_ = session;
  RestartStallTimer();
  return MMSYSERR_NOERROR;
}

void ReopeningWaveIn::FromRealInput(Session* session, WAVEHDR* header) {
  // Decremented first, so CloseIfDone sees the count without this buffer.
  session->held -= 1;
  if (session->givenUp) {
    CloseIfDone(session);
    return;
  }
  // A buffer handed back before it was full is the input's failure (or its
  // reset): the next add tells which.
  if (started_ && header->dwBytesRecorded >= header->dwBufferLength) {
    if (lost_) {
      lost_ = false;
      events_.InputBack();
    }
    StopSilence();
    SoundCame();
    // With no meter buffer queued, the sound is dropped and the buffer goes back to the real
    // input. A false return means the meter closed its device from its notification, so the buffer
    // is not queued again.
    if (!meterQueue_.empty() && !HandBackFront(header->lpData)) return;
    // The meter may have reset its device meanwhile, giving this session up.
    if (session->givenUp) {
      CloseIfDone(session);
      return;
    }
  }
  // This also re-queues short buffers and those that come before the meter starts. A refused add
  // is the loss.
  if (const MMRESULT result = input_.waveInAddBuffer(session->device, header, sizeof(WAVEHDR))) {
    Lose(result);
    return;
  }
  session->held += 1;
}

void ReopeningWaveIn::GiveUp(Session* session) {
  session->givenUp = true;
  if (live_ == session) live_ = nullptr;
  // Normally the reset hands every buffer back through FromRealInput, and CloseIfDone then closes
  // the session once held is 0.
  if (input_.waveInReset(session->device) != MMSYSERR_NOERROR) {
    // A device that has gone may refuse the reset and keep its buffers
    // (winmm under a vanished server): if it can be closed as it is, it
    // never hands them back, and they may go with it.
    if (input_.waveInClose(session->device) == MMSYSERR_NOERROR) {
      // Removing the session frees its buffers.
      sessions_.remove_if([session](const std::unique_ptr<Session>& s) { return s.get() == session; });
      return;
    }
  }
  CloseIfDone(session);
}

void ReopeningWaveIn::CloseIfDone(Session* session) {
  // Closing waits for the last buffer; FromRealInput calls this again as each one comes back.
  if (session->held > 0) return;
  for (Session::Buffer& buffer : session->buffers)
    if (buffer.header.dwFlags & WHDR_PREPARED)
      input_.waveInUnprepareHeader(session->device, &buffer.header, sizeof(WAVEHDR));
  input_.waveInClose(session->device);
  sessions_.remove_if([session](const std::unique_ptr<Session>& s) { return s.get() == session; });
}

void ReopeningWaveIn::Lose(MMRESULT code) {
  if (live_ != nullptr) GiveUp(live_);
  timers_.StopTimer(stallTimer_);
  timers_.StopTimer(lostTimer_);
  StartSilence();
  // Only the first loss since the program last heard is kept, so it is told once. A code of 0 (the
  // silent loss) still counts as a loss, since the optional then holds a value.
  if (!lost_ && !untoldLoss_) untoldLoss_ = code;
  // Opened again from the timer, never from within the real input's own
  // notification, which may still be running.
  timers_.StopTimer(retryTimer_);
  // A zero delay runs TryAgain from the timers, after this notification has returned.
  retryTimer_ = timers_.StartTimer(0, [this] { TryAgain(); });
}

void ReopeningWaveIn::TryAgain() {
  retryTimer_ = 0;
  // This does nothing once the meter has closed, or when an input is already live.
  if (!meterDevice_ || live_ != nullptr) return;
  const MMRESULT result = OpenRealInput();
  if (untoldLoss_) {
    lost_ = true;
    // For example, if a call fails with code X and the reopen fails too, this gives InputLost(X,
    // false). Later failed retries tell nothing more, until InputBack.
    events_.InputLost(*untoldLoss_, result == MMSYSERR_NOERROR);
    untoldLoss_.reset();
  }
  if (result != MMSYSERR_NOERROR) retryTimer_ = timers_.StartTimer(timing_.retrySeconds, [this] { TryAgain(); });
}

void ReopeningWaveIn::RestartStallTimer() {
  timers_.StopTimer(stallTimer_);
  timers_.StopTimer(lostTimer_);
  stallTimer_ = lostTimer_ = 0;
  lastSound_ = clock_();
  // No stall is watched before start or without a live input.
  if (started_ && live_ != nullptr) stallTimer_ = timers_.StartTimer(timing_.stallSeconds, [this] { Stalled(); });
}

// A buffer costs a look at the clock, not a new timer: the stall timer,
// when it runs, looks when the last sound came.
void ReopeningWaveIn::SoundCame() {
  lastSound_ = clock_();
  // The timers restart only after a stall (the lost timer is pending) or when no stall timer runs
  // yet.
  if (lostTimer_ != 0 || stallTimer_ == 0) RestartStallTimer();
}

void ReopeningWaveIn::Stalled() {
  stallTimer_ = 0;
  // For example, with stallSeconds 0.2 and the last sound 0.15 s ago, the stall timer is set again
  // for 0.05 s.
  const double since = Seconds(clock_() - lastSound_);
  if (since < timing_.stallSeconds) {
    stallTimer_ = timers_.StartTimer(timing_.stallSeconds - since, [this] { Stalled(); });
    return;
  }
  StartSilence();
  if (timing_.lostAfterSilentSeconds)
    lostTimer_ = timers_.StartTimer(std::max(0.0, *timing_.lostAfterSilentSeconds - timing_.stallSeconds), [this] {
      lostTimer_ = 0;
      Lose(MMSYSERR_NOERROR);
    });
}

void ReopeningWaveIn::StartSilence() {
  // No silence before start, and a second call does not move silenceFrom_.
  if (!started_ || silent_) return;
  silent_ = true;
  silenceFrom_ = clock_();
  silentBuffers_ = 0;
  tickTimer_ = timers_.StartTimer(Seconds(BufferTime), [this] { SilenceTick(); });
}

void ReopeningWaveIn::StopSilence() {
  silent_ = false;
  timers_.StopTimer(tickTimer_);
  tickTimer_ = 0;
}

void ReopeningWaveIn::SilenceTick() {
  tickTimer_ = 0;
  if (!silent_) return;
  const auto now = clock_();
  // The number of whole buffer times since silence began.
  const auto due = static_cast<uint64_t>((now - silenceFrom_) / BufferTime);
  // For example, after a 1 s hold-up due is 80. With silentBuffers_ at 10, it becomes 64, so at
  // most 16 buffers go back now.
  if (due > silentBuffers_ + MostSilentBuffersAtOnce) silentBuffers_ = due - MostSilentBuffersAtOnce;
  while (silentBuffers_ < due && !meterQueue_.empty()) {
    silentBuffers_ += 1;
    // Stops, without re-arming, when the meter closed its device or sound or a reset ended the
    // silence in its notification.
    if (!HandBackFront(nullptr) || !silent_) return;
  }
  // Ticks keep to the silenceFrom_ grid rather than to now, so late timers do not add up to drift.
  const auto next = silenceFrom_ + BufferTime * static_cast<int64_t>(silentBuffers_ + 1);
  tickTimer_ = timers_.StartTimer(std::max(0.0, Seconds(next - now)), [this] { SilenceTick(); });
}

bool ReopeningWaveIn::HandBackFront(const char* bytes) {
  // Callers check that the queue is not empty.
  WAVEHDR* header = meterQueue_.front();
  meterQueue_.pop_front();
  // Sound is cut to the shorter of the two buffers, while silence fills the meter's whole buffer.
  const size_t size = bytes != nullptr ? std::min<size_t>(header->dwBufferLength, BytesPerBuffer) : header->dwBufferLength;
  if (bytes != nullptr) {
    std::memcpy(header->lpData, bytes, size);
  } else {
    std::memset(header->lpData, 0, size);
  }
  header->dwBytesRecorded = static_cast<uint32_t>(size);
  // The flags are left as a real device leaves a finished buffer.
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  // A copy: the meter may close the device from its notification.
  const WaveInCallback callback = meterCallback_;
  callback(meterDevice_.get(), header);
  return meterDevice_ != nullptr;
}

void ReopeningWaveIn::StopTimers() {
  // Ids are zeroed, so checks such as retryTimer_ == 0 see them as stopped.
  for (Timers::TimerId* timer : {&stallTimer_, &lostTimer_, &tickTimer_, &retryTimer_, &handBackTimer_}) {
    timers_.StopTimer(*timer);
    *timer = 0;
  }
  silent_ = false;
}

MMRESULT ReopeningWaveIn::waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  if (hwi == nullptr || hwi != meterDevice_.get()) return MMSYSERR_INVALHANDLE;
  if (pwh == nullptr || cbwh < sizeof(WAVEHDR) || pwh->lpData == nullptr) return MMSYSERR_INVALPARAM;
  // The meter's headers never reach the real input; preparing only sets the flag that
  // waveInAddBuffer checks.
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT ReopeningWaveIn::waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  if (hwi == nullptr || hwi != meterDevice_.get()) return MMSYSERR_INVALHANDLE;
  if (pwh == nullptr || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT ReopeningWaveIn::waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, unsigned cbwh) {
  if (hwi == nullptr || hwi != meterDevice_.get()) return MMSYSERR_INVALHANDLE;
  if (pwh == nullptr || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwBytesRecorded = 0;
  // Buffers go back in the order they were added.
  pwh->dwFlags = (pwh->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
  meterQueue_.push_back(pwh);
  return MMSYSERR_NOERROR;
}

MMRESULT ReopeningWaveIn::waveInStart(HWAVEIN hwi) {
  if (hwi == nullptr || hwi != meterDevice_.get()) return MMSYSERR_INVALHANDLE;
  // A second start changes nothing.
  if (started_) return MMSYSERR_NOERROR;
  started_ = true;
  if (live_ == nullptr) {
    StartSilence();
    // A retry already pending keeps its time.
    if (retryTimer_ == 0) retryTimer_ = timers_.StartTimer(0, [this] { TryAgain(); });
    return MMSYSERR_NOERROR;
  }
  // A failed start becomes a loss, and the meter still gets success.
  if (const MMRESULT result = input_.waveInStart(live_->device)) {
    Lose(result);
    return MMSYSERR_NOERROR;
  }
  RestartStallTimer();
  return MMSYSERR_NOERROR;
}

MMRESULT ReopeningWaveIn::waveInReset(HWAVEIN hwi) {
  if (hwi == nullptr || hwi != meterDevice_.get()) return MMSYSERR_INVALHANDLE;
  started_ = false;
  StopTimers();
  // A loss not yet told is dropped. lost_ stays, so InputBack still follows the next sound.
  untoldLoss_.reset();
  if (live_ != nullptr) GiveUp(live_);
  for (WAVEHDR* header : meterQueue_) header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  // Handed back after this call, in order, unfilled.
  handBackTimer_ = timers_.StartTimer(0, [this] {
    handBackTimer_ = 0;
    while (!meterQueue_.empty()) {
      WAVEHDR* header = meterQueue_.front();
      meterQueue_.pop_front();
      const WaveInCallback callback = meterCallback_;
      callback(meterDevice_.get(), header);
      if (!meterDevice_) return;
    }
  });
  return MMSYSERR_NOERROR;
}

MMRESULT ReopeningWaveIn::waveInClose(HWAVEIN hwi) {
  if (hwi == nullptr || hwi != meterDevice_.get()) return MMSYSERR_INVALHANDLE;
  // A close is refused while buffers are queued, as a real device refuses it.
  if (!meterQueue_.empty()) return WAVERR_STILLPLAYING;
  StopTimers();
  untoldLoss_.reset();
  if (live_ != nullptr) GiveUp(live_);
  meterDevice_.reset();
  meterCallback_ = {};
  started_ = false;
  return MMSYSERR_NOERROR;
}
