// libpulse's main-loop API on the program's own event loop: every descriptor,
// timer and deferred call that libpulse asks for is kept here and handed to
// the EventLoop, so that the sound input runs on the window's thread with no
// thread of its own. While a device is being opened, RunUntil runs these
// events alone (not the whole window loop) until the server has answered.
#pragma once

#include <pulse/mainloop-api.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

#include "platform/linux/event_loop.h"

class PulseLoopBridge {
 public:
  explicit PulseLoopBridge(EventLoop& loop);
  // Every event still there is dropped without its callbacks: contexts made
  // on this API must be gone first.
  ~PulseLoopBridge();
  PulseLoopBridge(const PulseLoopBridge&) = delete;
  PulseLoopBridge& operator=(const PulseLoopBridge&) = delete;

  pa_mainloop_api* Api() { return &api_; }

  // Runs libpulse's events only, until done() holds (true) or the time is
  // up (false).
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

  struct Io;
  struct Timer;
  struct Defer;

 private:
  static PulseLoopBridge& Of(pa_mainloop_api* api) { return *static_cast<PulseLoopBridge*>(api->userdata); }
  // Frees the events that were freed while a callback might still hold them.
  void Sweep();
  void ScheduleSweep();
  void Arm(Timer& t);
  void ArmDefer(Defer& d);

  static pa_io_event* IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb, void* userdata);
  static void IoEnable(pa_io_event* e, pa_io_event_flags_t events);
  static void IoFree(pa_io_event* e);
  static void IoSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb);
  static pa_time_event* TimeNew(pa_mainloop_api* api, const struct timeval* tv, pa_time_event_cb_t cb, void* userdata);
  static void TimeRestart(pa_time_event* e, const struct timeval* tv);
  static void TimeFree(pa_time_event* e);
  static void TimeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb);
  static pa_defer_event* DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t cb, void* userdata);
  static void DeferEnable(pa_defer_event* e, int enable);
  static void DeferFree(pa_defer_event* e);
  static void DeferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb);
  static void Quit(pa_mainloop_api*, int) {}

  EventLoop& loop_;
  pa_mainloop_api api_{};
  std::list<std::unique_ptr<Io>> ios_;
  std::list<std::unique_ptr<Timer>> timers_;
  std::list<std::unique_ptr<Defer>> defers_;
  bool sweepScheduled_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
