/*
 * Implements libpulse's main-loop API on the EventLoop. Each descriptor, timer and deferred call
 * libpulse asks for is allocated here, owned by one of three lists, and registered with the loop
 * as a watch or timer whose callback forwards to libpulse's callback. Freeing an event marks it
 * dead, withdraws its loop registration and calls its destroy callback; the memory itself goes
 * only at a later sweep, so a callback still holding the pointer finds the flag rather than freed
 * memory. RunUntil polls the same events itself with poll(), fires due timers and enabled deferred
 * calls, then sweeps.
 */
#include "platform/linux/sound/pulse/pulse_loop_bridge.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <vector>

// The events libpulse holds by pointer; each knows its bridge.
struct PulseLoopBridge::Io {
  PulseLoopBridge* bridge;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t cb;
  void* userdata;
  pa_io_event_destroy_cb_t destroy = nullptr;
  EventLoop::WatchId watch = 0;
  // Set by the free call; the object stays in its list until Sweep, and every forwarding callback
  // checks this first.
  bool dead = false;
};

struct PulseLoopBridge::Timer {
  PulseLoopBridge* bridge;
  std::chrono::steady_clock::time_point due;
  struct timeval asked{};  // as libpulse gave it, handed back to its callback
  // False when libpulse gave no time (a null timeval) and again once the timer has fired.
  bool armed = false;
  pa_time_event_cb_t cb;
  void* userdata;
  pa_time_event_destroy_cb_t destroy = nullptr;
  EventLoop::TimerId timer = 0;
  bool dead = false;
};

struct PulseLoopBridge::Defer {
  PulseLoopBridge* bridge;
  bool enabled = true;
  pa_defer_event_cb_t cb;
  void* userdata;
  pa_defer_event_destroy_cb_t destroy = nullptr;
  EventLoop::TimerId timer = 0;
  bool dead = false;
};

// libpulse's opaque event types are ours.
struct pa_io_event : PulseLoopBridge::Io {};
struct pa_time_event : PulseLoopBridge::Timer {};
struct pa_defer_event : PulseLoopBridge::Defer {};

namespace {

using Clock = std::chrono::steady_clock;

// libpulse marks a time on the monotonic clock with this bit of tv_usec;
// other times are wall-clock times.
constexpr long MonotonicMark = 1L << 30;

// A wall-clock time becomes an offset from now: a tv 2 s past gettimeofday's reading gives
// Clock::now() plus 2 s.
Clock::time_point DueTime(const struct timeval& tv) {
  const bool monotonic = tv.tv_usec & MonotonicMark;
  // The mark is masked off before the microseconds are counted, or it would add about 1074 s.
  const auto usec = std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec & ~MonotonicMark);
  if (monotonic) return Clock::time_point(std::chrono::duration_cast<Clock::duration>(usec));
  struct timeval now {};
  gettimeofday(&now, nullptr);
  const auto wallNow = std::chrono::seconds(now.tv_sec) + std::chrono::microseconds(now.tv_usec);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(usec - wallNow);
}

// Hang-up and error flags from libpulse are dropped; the loop is only asked for readable and
// writable.
unsigned LoopEvents(pa_io_event_flags_t f) {
  return ((f & PA_IO_EVENT_INPUT) ? EventLoop::Readable : 0u) | ((f & PA_IO_EVENT_OUTPUT) ? EventLoop::Writable : 0u);
}

}  // namespace

PulseLoopBridge::PulseLoopBridge(EventLoop& loop) : loop_(loop) {
  api_.userdata = this;
  api_.io_new = IoNew;
  api_.io_enable = IoEnable;
  api_.io_free = IoFree;
  api_.io_set_destroy = IoSetDestroy;
  api_.time_new = TimeNew;
  api_.time_restart = TimeRestart;
  api_.time_free = TimeFree;
  api_.time_set_destroy = TimeSetDestroy;
  api_.defer_new = DeferNew;
  api_.defer_enable = DeferEnable;
  api_.defer_free = DeferFree;
  api_.defer_set_destroy = DeferSetDestroy;
  api_.quit = Quit;
}

PulseLoopBridge::~PulseLoopBridge() {
  for (auto& io : ios_) loop_.Unwatch(io->watch);
  for (auto& t : timers_) loop_.StopTimer(t->timer);
  for (auto& d : defers_) loop_.StopTimer(d->timer);
}

void PulseLoopBridge::ScheduleSweep() {
  // At most one sweep is posted however many events are freed before it runs.
  if (sweepScheduled_) return;
  sweepScheduled_ = true;
  // The posted call may run after the bridge is gone; alive_ dies with the bridge, so the weak
  // copy then reads expired.
  loop_.Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired()) return;
    sweepScheduled_ = false;
    Sweep();
  });
}

void PulseLoopBridge::Sweep() {
  ios_.remove_if([](const auto& e) { return e->dead; });
  timers_.remove_if([](const auto& e) { return e->dead; });
  defers_.remove_if([](const auto& e) { return e->dead; });
}

// ---- descriptors ---------------------------------------------------------------

pa_io_event* PulseLoopBridge::IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                                    void* userdata) {
  PulseLoopBridge& b = Of(api);
  auto e = std::make_unique<pa_io_event>();
  e->bridge = &b;
  e->fd = fd;
  e->events = events;
  e->cb = cb;
  e->userdata = userdata;
  pa_io_event* raw = e.get();
  // The lambda holds the raw pointer, which stays valid until a sweep because the unique_ptr
  // remains in ios_.
  raw->watch = b.loop_.WatchFd(fd, LoopEvents(events), [raw](int, unsigned ready) {
    if (raw->dead) return;
    const pa_io_event_flags_t got = static_cast<pa_io_event_flags_t>(
        ((ready & EventLoop::Readable) ? PA_IO_EVENT_INPUT : 0) | ((ready & EventLoop::Writable) ? PA_IO_EVENT_OUTPUT : 0));
    raw->cb(&raw->bridge->api_, raw, raw->fd, got, raw->userdata);
  });
  b.ios_.push_back(std::move(e));
  return raw;
}

void PulseLoopBridge::IoEnable(pa_io_event* e, pa_io_event_flags_t events) {
  e->events = events;
  e->bridge->loop_.SetWatchEvents(e->watch, LoopEvents(events));
}

void PulseLoopBridge::IoFree(pa_io_event* e) {
  if (e->dead) return;
  e->dead = true;
  e->bridge->loop_.Unwatch(e->watch);
  // The destroy callback runs while e is still allocated, and before any sweep can remove it.
  if (e->destroy) e->destroy(&e->bridge->api_, e, e->userdata);
  e->bridge->ScheduleSweep();
}

void PulseLoopBridge::IoSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) { e->destroy = cb; }

// ---- timers ------------------------------------------------------------------------

void PulseLoopBridge::Arm(Timer& t) {
  // The old loop timer is always dropped first, so a restart never leaves two timers running for
  // one event.
  loop_.StopTimer(t.timer);
  t.timer = 0;
  if (!t.armed) return;
  // A due time already past is clamped: due 5 ms ago gives 0.0, firing at the loop's next turn.
  const double seconds = std::max(0.0, std::chrono::duration<double>(t.due - Clock::now()).count());
  Timer* raw = &t;
  t.timer = loop_.StartTimer(seconds, [raw] {
    // Cleared before the callback, which may call TimeRestart; Arm then finds no finished timer to
    // stop.
    raw->timer = 0;
    if (raw->dead || !raw->armed) return;
    // Disarmed before the callback so that a TimeRestart made inside it stays armed.
    raw->armed = false;
    raw->cb(&raw->bridge->api_, static_cast<pa_time_event*>(raw), &raw->asked, raw->userdata);
  });
}

pa_time_event* PulseLoopBridge::TimeNew(pa_mainloop_api* api, const struct timeval* tv, pa_time_event_cb_t cb,
                                        void* userdata) {
  PulseLoopBridge& b = Of(api);
  auto e = std::make_unique<pa_time_event>();
  e->bridge = &b;
  e->cb = cb;
  e->userdata = userdata;
  // With no time the event exists unarmed; Arm then only clears any loop timer.
  if (tv) {
    e->asked = *tv;
    e->due = DueTime(*tv);
    e->armed = true;
  }
  pa_time_event* raw = e.get();
  b.timers_.push_back(std::move(e));
  b.Arm(*raw);
  return raw;
}

void PulseLoopBridge::TimeRestart(pa_time_event* e, const struct timeval* tv) {
  e->armed = tv != nullptr;
  if (tv) {
    e->asked = *tv;
    e->due = DueTime(*tv);
  }
  e->bridge->Arm(*e);
}

void PulseLoopBridge::TimeFree(pa_time_event* e) {
  if (e->dead) return;
  e->dead = true;
  e->armed = false;
  e->bridge->loop_.StopTimer(e->timer);
  e->timer = 0;
  if (e->destroy) e->destroy(&e->bridge->api_, e, e->userdata);
  e->bridge->ScheduleSweep();
}

void PulseLoopBridge::TimeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) { e->destroy = cb; }

// ---- deferred calls ------------------------------------------------------------------

// An enabled deferred call runs at every turn of the loop until disabled.
void PulseLoopBridge::ArmDefer(Defer& d) {
  // The timer check keeps at most one pending zero-delay timer per deferred call, however often it
  // is enabled.
  if (!d.enabled || d.dead || d.timer != 0) return;
  Defer* raw = &d;
  d.timer = loop_.StartTimer(0.0, [raw] {
    raw->timer = 0;
    if (raw->dead || !raw->enabled) return;
    raw->cb(&raw->bridge->api_, static_cast<pa_defer_event*>(raw), raw->userdata);
    // Re-arming after each call is what makes it run every turn; a callback that disabled or freed
    // the event stops it through the checks above.
    raw->bridge->ArmDefer(*raw);
  });
}

pa_defer_event* PulseLoopBridge::DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t cb, void* userdata) {
  PulseLoopBridge& b = Of(api);
  auto e = std::make_unique<pa_defer_event>();
  e->bridge = &b;
  e->cb = cb;
  e->userdata = userdata;
  pa_defer_event* raw = e.get();
  b.defers_.push_back(std::move(e));
  b.ArmDefer(*raw);
  return raw;
}

void PulseLoopBridge::DeferEnable(pa_defer_event* e, int enable) {
  e->enabled = enable != 0;
  if (!e->enabled) {
    e->bridge->loop_.StopTimer(e->timer);
    e->timer = 0;
  } else {
    e->bridge->ArmDefer(*e);
  }
}

void PulseLoopBridge::DeferFree(pa_defer_event* e) {
  if (e->dead) return;
  e->dead = true;
  e->enabled = false;
  e->bridge->loop_.StopTimer(e->timer);
  e->timer = 0;
  if (e->destroy) e->destroy(&e->bridge->api_, e, e->userdata);
  e->bridge->ScheduleSweep();
}

void PulseLoopBridge::DeferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) { e->destroy = cb; }

// ---- running libpulse's events alone ---------------------------------------------------------

bool PulseLoopBridge::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    const auto now = Clock::now();
    if (now >= end) return false;
    // The same events as the window loop watches; it does not run meanwhile.
    std::vector<pollfd> fds;
    // Parallel to fds, so the i-th result finds its event.
    std::vector<pa_io_event*> owners;
    for (auto& io : ios_) {
      if (io->dead || io->events == 0) continue;
      short want = 0;
      if (io->events & PA_IO_EVENT_INPUT) want |= POLLIN;
      if (io->events & PA_IO_EVENT_OUTPUT) want |= POLLOUT;
      fds.push_back({io->fd, want, 0});
      owners.push_back(static_cast<pa_io_event*>(io.get()));
    }
    auto wait = end - now;
    bool deferred = false;
    for (auto& d : defers_) deferred |= d->enabled && !d->dead;
    for (auto& t : timers_)
      if (t->armed && !t->dead) wait = std::min(wait, std::max(t->due - now, Clock::duration::zero()));
    // An enabled deferred call must run on this pass, so poll only checks and does not wait.
    if (deferred) wait = Clock::duration::zero();
    // Rounded up: a wait of 0.3 ms polls for 1 ms rather than spinning with a zero timeout.
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    // A poll ended by a signal does not end the run; the loop rechecks done() and the deadline.
    if (poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR) return false;
    for (size_t i = 0; i < fds.size(); ++i) {
      // An earlier callback in this pass may have freed this event.
      if (fds[i].revents == 0 || owners[i]->dead) continue;
      int got = 0;
      if (fds[i].revents & POLLIN) got |= PA_IO_EVENT_INPUT;
      if (fds[i].revents & POLLOUT) got |= PA_IO_EVENT_OUTPUT;
      // Unlike the loop's watches, this path also reports hang-up and error to libpulse.
      if (fds[i].revents & POLLHUP) got |= PA_IO_EVENT_HANGUP;
      if (fds[i].revents & (POLLERR | POLLNVAL)) got |= PA_IO_EVENT_ERROR;
      owners[i]->cb(&api_, owners[i], owners[i]->fd, static_cast<pa_io_event_flags_t>(got), owners[i]->userdata);
    }
    const auto after = Clock::now();
    for (auto& t : timers_) {
      if (t->dead || !t->armed || t->due > after) continue;
      // Same one-shot order as in Arm, and the loop's own timer is stopped so the event does not
      // fire twice.
      t->armed = false;
      loop_.StopTimer(t->timer);
      t->timer = 0;
      t->cb(&api_, static_cast<pa_time_event*>(t.get()), &t->asked, t->userdata);
    }
    for (auto& d : defers_)
      if (d->enabled && !d->dead) d->cb(&api_, static_cast<pa_defer_event*>(d.get()), d->userdata);
    // No callback runs at this point, so events freed during the pass can be released at once.
    Sweep();
  }
  return true;
}
