// The way back for an ALSA capture PCM that the system's suspend stopped,
// without ever waiting on the window's thread. ALSA's own recovery
// (snd_pcm_recover with -ESTRPIPE) sleeps a second at a time for as long as
// the device is not ready to resume; here each try is one call that returns
// at once, and the next try comes from a timer of the event loop, so the
// window keeps answering and the meter goes on as soon as sound does.
#pragma once

#include <functional>

#include "platform/linux/event_loop.h"

// The PCM as the recovery handles it. Each call returns ALSA's answer at
// once: 0, or a negative error number.
class SuspendedPcm {
 public:
  virtual ~SuspendedPcm() = default;
  virtual int Resume() = 0;        // snd_pcm_resume: -EAGAIN while the device is not ready yet
  virtual int Prepare() = 0;       // snd_pcm_prepare
  virtual int Start() = 0;         // snd_pcm_start
  virtual bool Running() const = 0;  // the PCM's state is RUNNING
};

class SuspendRecovery {
 public:
  // The time between two tries while the device is not ready.
  static constexpr double RetrySeconds = 0.05;

  // finished(true): the PCM records again; finished(false): it cannot. It
  // is called from the loop, as the last thing the recovery does: it may
  // destroy the recovery.
  SuspendRecovery(SuspendedPcm& pcm, EventLoop& loop, std::function<void(bool recording)> finished)
      : pcm_(pcm), loop_(loop), finished_(std::move(finished)) {}
  ~SuspendRecovery() { Cancel(); }
  SuspendRecovery(const SuspendRecovery&) = delete;
  SuspendRecovery& operator=(const SuspendRecovery&) = delete;

  // The PCM answered -ESTRPIPE. The first try comes at the loop's next
  // turn, never within this call; nothing happens while one is under way.
  void Begin();
  // No more tries, and no finished call.
  void Cancel();
  bool UnderWay() const { return underWay_; }

 private:
  // While the device is not ready: try again later. When it resumes: start
  // it if it is not running already. When it refuses to resume (a device
  // that cannot, or one that lost its state): prepare and start it afresh.
  void Try();
  void TryLater(double seconds);

  SuspendedPcm& pcm_;
  EventLoop& loop_;
  const std::function<void(bool recording)> finished_;
  EventLoop::TimerId nextTry_ = 0;
  bool underWay_ = false;
};
