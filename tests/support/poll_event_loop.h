// An event loop over poll(2), for the tests and benchmarks that have no
// window: the program itself runs FLTK's (FltkEventLoop).
#pragma once

#include <chrono>
#include <deque>
#include <map>

#include "platform/linux/event_loop.h"

class PollEventLoop final : public EventLoop {
 public:
  WatchId WatchFd(int fd, unsigned events, FdHandler handler) override;
  void SetWatchEvents(WatchId watch, unsigned events) override;
  void Unwatch(WatchId watch) override;
  TimerId StartTimer(double seconds, Task task) override;
  void StopTimer(TimerId timer) override;
  void Post(Task task) override;

  // Waits up to timeout for something to happen and handles what did: the
  // posted tasks, the timers due and the ready descriptors. Returns whether
  // anything was handled.
  bool RunOnce(std::chrono::milliseconds timeout);
  // Handles everything that happens until the time is up.
  void RunFor(std::chrono::milliseconds span);

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch {
    int fd;
    unsigned events;
    FdHandler handler;
  };
  struct Timer {
    Clock::time_point due;
    Task task;
  };
  bool RunPosted();
  bool RunDueTimers();

  uint64_t nextId_ = 1;
  std::map<WatchId, Watch> watches_;
  std::map<TimerId, Timer> timers_;
  std::deque<Task> posted_;
};
