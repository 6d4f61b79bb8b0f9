/*
 * Brings a suspended PCM back with one try per timer turn, each returning at once. Try retries
 * every RetrySeconds while Resume answers -EAGAIN; otherwise it prepares or starts the PCM as
 * needed, then reports through finished_.
 */
#include "platform/linux/sound/alsa/suspend_recovery.h"

#include <cerrno>

void SuspendRecovery::Begin() {
  if (underWay_) return;
  underWay_ = true;
  TryLater(0);
}

void SuspendRecovery::Cancel() {
  loop_.StopTimer(nextTry_);
  nextTry_ = 0;
  underWay_ = false;
}

void SuspendRecovery::TryLater(double seconds) {
  nextTry_ = loop_.StartTimer(seconds, [this] {
    nextTry_ = 0;
    Try();
  });
}

void SuspendRecovery::Try() {
  const int resumed = pcm_.Resume();
  if (resumed == -EAGAIN) {
    TryLater(RetrySeconds);
    return;
  }
  // Any resume error besides -EAGAIN falls back to Prepare.
  bool recording = resumed == 0 || pcm_.Prepare() == 0;
  if (recording && !pcm_.Running()) recording = pcm_.Start() == 0;
  underWay_ = false;
  finished_(recording);  // last: it may destroy this
}
