// The user-interface thread's event loop, as the sound input needs it:
// watching file descriptors, one-shot timers, and tasks run later on the
// loop's thread. Every call is made on that thread, and every handler runs
// there, from whichever loop the thread runs at the time (a modal dialog's
// or a message box's included). A handler may run a nested loop.
//
// The program passes its toolkit's loop (FltkEventLoop); tests and
// benchmarks without a window use PollEventLoop (tests/support/).
#pragma once

#include <cstdint>
#include <functional>

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // What a watch waits for, and what it found.
  enum Events : unsigned { Readable = 1, Writable = 2 };
  using FdHandler = std::function<void(int fd, unsigned ready)>;
  using Task = std::function<void()>;
  using WatchId = uint64_t;  // 0 is never a watch
  using TimerId = uint64_t;  // 0 is never a timer

  // Calls handler while fd is ready for any of the events (an error or a
  // hang-up counts as readable). The events may be changed later; 0 stops
  // the watch without removing it.
  virtual WatchId WatchFd(int fd, unsigned events, FdHandler handler) = 0;
  virtual void SetWatchEvents(WatchId watch, unsigned events) = 0;
  virtual void Unwatch(WatchId watch) = 0;

  // Runs task once, after at least the given seconds.
  virtual TimerId StartTimer(double seconds, Task task) = 0;
  // Does nothing for a timer that has run or been stopped.
  virtual void StopTimer(TimerId timer) = 0;

  // Runs task soon, never within this call, in the order posted. Never fails.
  virtual void Post(Task task) = 0;
};
