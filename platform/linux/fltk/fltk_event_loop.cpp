/*
 * Fits the program's EventLoop onto FLTK's callbacks. Each watch and each timer is a heap object,
 * owned by a map under an id, and its address is the data FLTK hands back to the static callbacks.
 * A watch registers each kind of event separately with Fl::add_fd. A timer fires once and leaves
 * the map before its task runs. Posted tasks wait in a deque that a single zero timeout drains.
 * The destructor withdraws every registration, so FLTK holds no pointer into freed objects.
 */
#include "platform/linux/fltk/fltk_event_loop.h"

#include <FL/Fl.H>

struct FltkEventLoop::Watch {
  // One FLTK registration per kind of event, each telling its kind.
  struct Entry {
    Watch* watch;
    unsigned kind;
  };
  int fd;
  unsigned events = 0;
  FdHandler handler;
  // The address of each entry is the data given to Ready, so the kind travels with the callback;
  // the unique_ptr in watches_ keeps the watch at one address.
  Entry readable{this, Readable};
  Entry writable{this, Writable};

  static void Ready(int fd, void* data) {
    const auto* entry = static_cast<const Entry*>(data);
    // The handler may unwatch, and so free, this very watch.
    const FdHandler handler = entry->watch->handler;
    handler(fd, entry->kind);
  }

  // Only kinds whose state changes are added or removed. For example, going from Readable to
  // Writable removes FL_READ and adds FL_WRITE, and Register(0) drops both.
  void Register(unsigned wanted) {
    if ((wanted & Readable) && !(events & Readable)) Fl::add_fd(fd, FL_READ, Ready, &readable);
    if (!(wanted & Readable) && (events & Readable)) Fl::remove_fd(fd, FL_READ);
    if ((wanted & Writable) && !(events & Writable)) Fl::add_fd(fd, FL_WRITE, Ready, &writable);
    if (!(wanted & Writable) && (events & Writable)) Fl::remove_fd(fd, FL_WRITE);
    events = wanted;
  }
};

struct FltkEventLoop::Timer {
  FltkEventLoop* loop;
  TimerId id;
  Task task;

  static void Due(void* data) {
    auto* timer = static_cast<Timer*>(data);
    FltkEventLoop* loop = timer->loop;
    // The timer leaves the map before its task runs, so the task may start timers or stop its own
    // id without harm; owned keeps the task alive until it returns.
    auto owned = std::move(loop->timers_.at(timer->id));
    loop->timers_.erase(timer->id);
    owned->task();
  }
};

FltkEventLoop::FltkEventLoop() = default;

FltkEventLoop::~FltkEventLoop() {
  for (auto& [id, watch] : watches_) watch->Register(0);
  for (auto& [id, timer] : timers_) Fl::remove_timeout(Timer::Due, timer.get());
  if (postScheduled_) Fl::remove_timeout(RunPosted, this);
}

EventLoop::WatchId FltkEventLoop::WatchFd(int fd, unsigned events, FdHandler handler) {
  // Watches and timers share one counter, so their ids never collide.
  const WatchId id = nextId_++;
  auto watch = std::make_unique<Watch>();
  watch->fd = fd;
  watch->handler = std::move(handler);
  watch->Register(events);
  watches_[id] = std::move(watch);
  return id;
}

void FltkEventLoop::SetWatchEvents(WatchId watch, unsigned events) {
  if (auto it = watches_.find(watch); it != watches_.end()) it->second->Register(events);
}

void FltkEventLoop::Unwatch(WatchId watch) {
  auto it = watches_.find(watch);
  if (it == watches_.end()) return;
  it->second->Register(0);
  watches_.erase(it);
}

EventLoop::TimerId FltkEventLoop::StartTimer(double seconds, Task task) {
  const TimerId id = nextId_++;
  auto timer = std::make_unique<Timer>(Timer{this, id, std::move(task)});
  Fl::add_timeout(seconds, Timer::Due, timer.get());
  timers_[id] = std::move(timer);
  return id;
}

void FltkEventLoop::StopTimer(TimerId timer) {
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  Fl::remove_timeout(Timer::Due, it->second.get());
  timers_.erase(it);
}

void FltkEventLoop::Post(Task task) {
  posted_.push_back(std::move(task));
  // At most one zero timeout is pending; later posts join the queue it will drain.
  if (!postScheduled_) {
    postScheduled_ = true;
    Fl::add_timeout(0.0, RunPosted, this);
  }
}

void FltkEventLoop::RunPosted(void* self) {
  auto* loop = static_cast<FltkEventLoop*>(self);
  // Cleared before the tasks run, so a post made during one of them schedules a fresh timeout.
  loop->postScheduled_ = false;
  // One at a time from the front: a task that runs a nested loop finds the
  // rest still queued, in order.
  while (!loop->posted_.empty()) {
    Task task = std::move(loop->posted_.front());
    loop->posted_.pop_front();
    task();
  }
}
