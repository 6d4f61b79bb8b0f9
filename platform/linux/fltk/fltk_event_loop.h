// The event loop of an FLTK program: descriptors watched with Fl::add_fd,
// timers with Fl::add_timeout, and posted tasks run from a zero timeout.
// Everything runs from whichever FLTK loop the thread runs at the time
// (Fl::run, a modal dialog's Fl::wait loop, a message box's).
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "platform/linux/event_loop.h"

class FltkEventLoop final : public EventLoop {
 public:
  FltkEventLoop();
  ~FltkEventLoop() override;
  FltkEventLoop(const FltkEventLoop&) = delete;
  FltkEventLoop& operator=(const FltkEventLoop&) = delete;

  WatchId WatchFd(int fd, unsigned events, FdHandler handler) override;
  void SetWatchEvents(WatchId watch, unsigned events) override;
  void Unwatch(WatchId watch) override;
  TimerId StartTimer(double seconds, Task task) override;
  void StopTimer(TimerId timer) override;
  void Post(Task task) override;

  struct Watch;
  struct Timer;

 private:
  static void RunPosted(void* self);

  uint64_t nextId_ = 1;
  std::map<WatchId, std::unique_ptr<Watch>> watches_;
  std::map<TimerId, std::unique_ptr<Timer>> timers_;
  std::deque<Task> posted_;
  bool postScheduled_ = false;
};
