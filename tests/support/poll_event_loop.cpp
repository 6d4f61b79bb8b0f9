/*
 * Runs watches, timers and posted tasks from one thread: each RunOnce turn waits once in poll(2)
 * for at most the time to the nearest timer, then calls the ready descriptors' handlers, then the
 * due timers, then the posted tasks. Watches and timers share one id counter. Handlers and tasks
 * may add, change or remove entries during a turn, so dispatch looks each watch up again before
 * calling it.
 */
#include "tests/support/poll_event_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

EventLoop::WatchId PollEventLoop::WatchFd(int fd, unsigned events, FdHandler handler) {
  const WatchId id = nextId_++;
  watches_[id] = Watch{fd, events, std::move(handler)};
  return id;
}

void PollEventLoop::SetWatchEvents(WatchId watch, unsigned events) {
  if (auto it = watches_.find(watch); it != watches_.end()) it->second.events = events;
}

void PollEventLoop::Unwatch(WatchId watch) { watches_.erase(watch); }

EventLoop::TimerId PollEventLoop::StartTimer(double seconds, Task task) {
  const TimerId id = nextId_++;
  // Fractional seconds become clock ticks, e.g. 0.01 becomes 10 ms.
  const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  timers_[id] = Timer{Clock::now() + delay, std::move(task)};
  return id;
}

void PollEventLoop::StopTimer(TimerId timer) { timers_.erase(timer); }

void PollEventLoop::Post(Task task) { posted_.push_back(std::move(task)); }

bool PollEventLoop::RunPosted() {
  bool ran = false;
  // Only those posted before this turn; a task may post more.
  for (size_t n = posted_.size(); n > 0 && !posted_.empty(); --n) {
    Task task = std::move(posted_.front());
    posted_.pop_front();
    task();
    ran = true;
  }
  return ran;
}

bool PollEventLoop::RunDueTimers() {
  bool ran = false;
  const auto now = Clock::now();
  for (;;) {
    // The search starts over after each task because a task may start or stop timers. `now` is
    // fixed before the loop, so a timer re-armed with a zero delay falls due after it and waits
    // for the next turn.
    auto due = std::find_if(timers_.begin(), timers_.end(), [&](const auto& t) { return t.second.due <= now; });
    if (due == timers_.end()) return ran;
    Task task = std::move(due->second.task);
    timers_.erase(due);
    task();
    ran = true;
  }
}

bool PollEventLoop::RunOnce(std::chrono::milliseconds timeout) {
  // Pending posted tasks mean poll must not block.
  if (!posted_.empty()) timeout = std::chrono::milliseconds(0);
  for (const auto& [id, timer] : timers_) {
    // Rounding up keeps the wait from ending before the timer is due, e.g. 2.3 ms left waits 3 ms.
    // An overdue timer gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - Clock::now());
    timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(0)));
  }
  std::vector<pollfd> fds;
  std::vector<WatchId> ids;
  for (const auto& [id, watch] : watches_) {
    if (watch.events == 0) continue;
    fds.push_back({watch.fd, static_cast<short>(((watch.events & Readable) ? POLLIN : 0) |
                                                ((watch.events & Writable) ? POLLOUT : 0)),
                   0});
    ids.push_back(id);
  }
  const int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  bool handled = false;
  if (ready > 0) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      unsigned found = 0;
      // Errors and hangups are reported as Readable, so the handler's read meets the failure.
      if (fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) found |= Readable;
      if (fds[i].revents & POLLOUT) found |= Writable;
      // A handler may have removed or changed this watch.
      auto it = watches_.find(ids[i]);
      if (it == watches_.end() || !(it->second.events & found)) continue;
      // The handler is copied because it may unwatch itself, which destroys the stored one.
      FdHandler handler = it->second.handler;
      handler(fds[i].fd, found & it->second.events);
      handled = true;
    }
  }
  handled |= RunDueTimers();
  handled |= RunPosted();
  return handled;
}

void PollEventLoop::RunFor(std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  // Each turn waits at most the time left, rounded up so the last turn reaches the end.
  for (auto now = Clock::now(); now < end; now = Clock::now())
    RunOnce(std::chrono::ceil<std::chrono::milliseconds>(end - now));
}
