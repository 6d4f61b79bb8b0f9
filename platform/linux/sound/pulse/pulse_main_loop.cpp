#include "platform/linux/sound/pulse/pulse_main_loop.h"

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// A step gives libpulse at most this many turns; what is left then (a
// deferred call that keeps itself enabled) waits for the event loop's next
// turn, so that libpulse never holds the window.
constexpr int TurnsPerStep = 16;

unsigned LoopEvents(short pollEvents) {
  return ((pollEvents & POLLIN) ? EventLoop::Readable : 0u) | ((pollEvents & POLLOUT) ? EventLoop::Writable : 0u);
}

// The event loop reports an error or a hang-up as readable: libpulse finds
// out which when it reads.
short PollEvents(unsigned loopEvents) {
  return static_cast<short>(((loopEvents & EventLoop::Readable) ? POLLIN : 0) |
                            ((loopEvents & EventLoop::Writable) ? POLLOUT : 0));
}

}  // namespace

PulseMainLoop::PulseMainLoop(EventLoop& loop) : loop_(loop), mainloop_(pa_mainloop_new()) {
  pa_mainloop_set_poll_func(mainloop_, Poll, this);
}

PulseMainLoop::~PulseMainLoop() {
  for (const auto& [fd, w] : watched_) loop_.Unwatch(w.watch);
  loop_.StopTimer(timer_);
  pa_mainloop_free(mainloop_);
}

int PulseMainLoop::Poll(pollfd* fds, unsigned long count, int timeoutMs, void* self) {
  auto* me = static_cast<PulseMainLoop*>(self);
  me->asked_.assign(fds, fds + count);
  me->askedTimeoutMs_ = timeoutMs;
  me->polledThisTurn_ = true;
  return me->waiting_ ? me->PollWaiting(fds, count, timeoutMs) : me->PollWithinStep(fds, count);
}

// Never waits: what the event loop found ready is ready, nothing else.
int PulseMainLoop::PollWithinStep(pollfd* fds, unsigned long count) {
  int ready = 0;
  for (unsigned long i = 0; i < count; ++i) {
    fds[i].revents = static_cast<short>(fds[i].fd == readyFd_ ? fds[i].events & PollEvents(readyEvents_) : 0);
    if (fds[i].revents != 0) ++ready;
  }
  readyFd_ = -1;
  return ready;
}

// Waits as libpulse asks, but not past the wait's end, and not once the
// interrupting descriptor is readable.
int PulseMainLoop::PollWaiting(pollfd* fds, unsigned long count, int timeoutMs) {
  std::vector<pollfd> all(fds, fds + count);
  if (interruptFd_ >= 0) all.push_back({interruptFd_, POLLIN, 0});
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(waitEnd_ - Clock::now(), Clock::duration::zero()));
  const int leftMs = static_cast<int>(left.count());
  const int ms = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
  const int n = poll(all.data(), all.size(), ms);
  int ready = 0;
  for (unsigned long i = 0; i < count; ++i) {
    fds[i].revents = n > 0 ? all[i].revents : short{0};
    if (fds[i].revents != 0) ++ready;
  }
  // A signal ends the poll early: the loop looks again.
  if (n < 0 && errno != EINTR) pollFailed_ = true;
  if (n > 0 && interruptFd_ >= 0 && all.back().revents != 0) interrupted_ = true;
  return ready;
}

void PulseMainLoop::Step(int readyFd, unsigned readyEvents, bool fromLoop) {
  if (stepping_ || waiting_) return;
  stepping_ = true;
  stepFromLoop_ = fromLoop;
  readyFd_ = readyFd;
  readyEvents_ = readyEvents;
  bool settled = false;
  bool broken = false;
  for (int turn = 0; turn < TurnsPerStep && !settled && !broken; ++turn) {
    polledThisTurn_ = false;
    int dispatched = -1;
    broken = pa_mainloop_prepare(mainloop_, -1) < 0 || pa_mainloop_poll(mainloop_) < 0 ||
             (dispatched = pa_mainloop_dispatch(mainloop_)) < 0;
    // Settled once a turn polled, found nothing ready and nothing due, and
    // dispatched nothing: what it asked to poll still stands.
    settled = dispatched == 0 && polledThisTurn_ && askedTimeoutMs_ != 0;
  }
  readyFd_ = -1;
  stepping_ = false;
  WatchAsPolled();
  if (!settled && !broken) {
    loop_.StopTimer(timer_);
    timer_ = loop_.StartTimer(0.0, [this] {
      timer_ = 0;
      Step(-1, 0, true);
    });
  }
  if (fromLoop && afterLoopStep_) afterLoopStep_();
}

void PulseMainLoop::WatchAsPolled() {
  // The same descriptors as last time, as nearly every step finds them.
  bool same = asked_.size() == watched_.size();
  if (same) {
    for (const pollfd& p : asked_) {
      const auto it = watched_.find(p.fd);
      if (it == watched_.end() || it->second.events != LoopEvents(p.events)) {
        same = false;
        break;
      }
    }
  }
  if (!same) {
    std::map<int, unsigned> wanted;
    for (const pollfd& p : asked_) wanted[p.fd] |= LoopEvents(p.events);
    for (auto it = watched_.begin(); it != watched_.end();) {
      const auto w = wanted.find(it->first);
      if (w == wanted.end()) {
        loop_.Unwatch(it->second.watch);
        it = watched_.erase(it);
        continue;
      }
      if (w->second != it->second.events) {
        loop_.SetWatchEvents(it->second.watch, w->second);
        it->second.events = w->second;
      }
      ++it;
    }
    for (const auto& [fd, events] : wanted) {
      if (watched_.count(fd)) continue;
      const EventLoop::WatchId watch =
          loop_.WatchFd(fd, events, [this](int readyFd, unsigned ready) { Step(readyFd, ready, true); });
      watched_[fd] = {watch, events};
    }
  }
  loop_.StopTimer(timer_);
  timer_ = 0;
  if (askedTimeoutMs_ >= 0) {
    timer_ = loop_.StartTimer(askedTimeoutMs_ / 1000.0, [this] {
      timer_ = 0;
      Step(-1, 0, true);
    });
  }
}

PulseMainLoop::Wait PulseMainLoop::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                                             const OpenInterruption& interruption) {
  waiting_ = true;
  waitEnd_ = Clock::now() + limit;
  interruptFd_ = interruption.readable;
  interrupted_ = false;
  pollFailed_ = false;
  Wait result = Wait::Done;
  while (!done()) {
    if (interrupted_) {
      if (interruption.honour) interruption.honour();
      result = Wait::Interrupted;
      break;
    }
    if (pollFailed_) {
      result = Wait::Failed;
      break;
    }
    if (Clock::now() >= waitEnd_) {
      result = Wait::TimeUp;
      break;
    }
    if (pa_mainloop_prepare(mainloop_, -1) < 0 || pa_mainloop_poll(mainloop_) < 0 ||
        pa_mainloop_dispatch(mainloop_) < 0) {
      result = Wait::Failed;
      break;
    }
  }
  waiting_ = false;
  interruptFd_ = -1;
  Settle();
  return result;
}
