// SIGTERM, SIGINT and SIGHUP as requests to close the meter.
//
// Made first thing in main, before anything that can block: from then on
// these signals never end the program by their default action (status 143,
// 130 or 129), and a request that comes before the window's loop runs waits
// for it instead of being lost. The signal handler only writes a byte into a
// pipe. While a route lives, the loop watches the pipe and hands each batch
// of requests to the route's handler, on the user-interface thread, from
// whichever loop runs at the time (a message box's included). Until then
// the requests wait in the pipe: a step that blocks the thread before the
// loop runs (the sound input's open, waiting for a server) watches
// ReadableWhenRequested() itself.
//
// One at a time. At its end the signals end the program again.
#pragma once

#include <functional>

#include "platform/linux/event_loop.h"

class CloseRequestRoute;

class CloseRequestsFromSignals {
 public:
  // Installs the handlers and unblocks the three signals (a parent may have
  // left them blocked: one sent before this is handled now).
  CloseRequestsFromSignals();
  ~CloseRequestsFromSignals();
  CloseRequestsFromSignals(const CloseRequestsFromSignals&) = delete;
  CloseRequestsFromSignals& operator=(const CloseRequestsFromSignals&) = delete;

  // While the route lives, the loop calls onRequest for each batch of
  // requests read at once, those that came before included (at the loop's
  // first turn). The loop must outlive the route.
  [[nodiscard]] CloseRequestRoute RouteTo(EventLoop& loop, std::function<void()> onRequest);

  // A descriptor that is readable while a request waits to be handled
  // (-1 when the signals could not be watched).
  int ReadableWhenRequested() const;

 private:
  bool installed_ = false;
};

class CloseRequestRoute {
 public:
  ~CloseRequestRoute();
  CloseRequestRoute(const CloseRequestRoute&) = delete;
  CloseRequestRoute& operator=(const CloseRequestRoute&) = delete;

 private:
  friend class CloseRequestsFromSignals;
  CloseRequestRoute(EventLoop& loop, int fd, std::function<void()> onRequest);
  void OnReadable();

  EventLoop& loop_;
  const int fd_;
  const std::function<void()> onRequest_;
  EventLoop::WatchId watch_ = 0;
};
