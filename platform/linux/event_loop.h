// The user-interface thread's event loop, as the sound input needs it:
// watching file descriptors, one-shot timers (the meter's Timers), and
// tasks run later on the loop's thread. Every call is made on that thread, and every handler runs
// there, from whichever loop the thread runs at the time (a modal dialog's
// or a message box's included). A handler may run a nested loop.
//
// The program passes its toolkit's loop (FltkEventLoop); tests and
// benchmarks without a window use PollEventLoop (tests/support/).
#pragma once

#include <cstdint>
#include <functional>

#include "meter/timers.h"

class EventLoop : public Timers {
 public:
  // What a watch waits for, and what it found.
  enum Events : unsigned { Readable = 1, Writable = 2 };
  using FdHandler = std::function<void(int fd, unsigned ready)>;
  using WatchId = uint64_t;  // 0 is never a watch

  // Calls handler while fd is ready for any of the events (an error or a
  // hang-up counts as readable). The events may be changed later; 0 stops
  // the watch without removing it.
  virtual WatchId WatchFd(int fd, unsigned events, FdHandler handler) = 0;
  virtual void SetWatchEvents(WatchId watch, unsigned events) = 0;
  virtual void Unwatch(WatchId watch) = 0;

  // The timers (StartTimer, StopTimer) are the meter's Timers.

  // Runs task soon, never within this call, in the order posted. Never fails.
  virtual void Post(Task task) = 0;
};
