// libpulse's own main loop (pa_mainloop), run one step at a time from the
// program's event loop, so that the input through the PulseAudio protocol
// runs on the window's thread with no thread of its own and through
// libpulse's public API only.
//
// A step lets libpulse prepare, poll and dispatch until it has nothing left
// to do at once. Its poll is ours: within a step it never waits, and tells
// libpulse what the event loop found ready; afterwards the event loop
// watches the descriptors libpulse last asked to poll, and a timer wakes it
// when libpulse's next timeout is due. libpulse keeps its own time.
//
// While an input is being opened, WaitUntil runs libpulse's loop alone (not
// the window's) until the server has answered, the time is up, or a request
// that cannot wait comes.
#pragma once

#include <pulse/mainloop.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/linux/sound/linux_wave_in.h"

class PulseMainLoop {
 public:
  explicit PulseMainLoop(EventLoop& loop);
  // Contexts made on Api() must be gone first.
  ~PulseMainLoop();
  PulseMainLoop(const PulseMainLoop&) = delete;
  PulseMainLoop& operator=(const PulseMainLoop&) = delete;

  pa_mainloop_api* Api() { return pa_mainloop_get_api(mainloop_); }

  // After calls into libpulse made outside a step (a cork, a flush, a
  // disconnect): a step, so that libpulse sends what the calls left for its
  // loop and no descriptor it has closed stays watched.
  void Settle() { Step(-1, 0, false); }

  // Called at the end of every step the event loop began (a descriptor
  // ready, libpulse's timeout due), once libpulse is out of the way: where
  // what libpulse delivered in the step goes on to its owner, who may run a
  // nested loop. Never within Settle or WaitUntil.
  void SetAfterLoopStep(std::function<void()> hook) { afterLoopStep_ = std::move(hook); }
  // Within such a step (libpulse's callbacks run there).
  bool InLoopStep() const { return stepping_ && stepFromLoop_; }

  enum class Wait { Done, TimeUp, Interrupted, Failed };
  // Runs libpulse's loop alone until done() holds, the time is up, or
  // `interruption` is readable (then its honour() is called first).
  Wait WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                 const OpenInterruption& interruption);

 private:
  static int Poll(pollfd* fds, unsigned long count, int timeoutMs, void* self);
  int PollWithinStep(pollfd* fds, unsigned long count);
  int PollWaiting(pollfd* fds, unsigned long count, int timeoutMs);
  // One step; readyFd (or -1) is what the event loop found ready.
  void Step(int readyFd, unsigned readyEvents, bool fromLoop);
  // The event loop watches what libpulse last asked to poll.
  void WatchAsPolled();

  EventLoop& loop_;
  pa_mainloop* const mainloop_;

  // What libpulse's last poll asked for, and whether it asked in this turn.
  std::vector<pollfd> asked_;
  int askedTimeoutMs_ = -1;
  bool polledThisTurn_ = false;

  // Within a step: what the event loop found ready, until libpulse polls.
  int readyFd_ = -1;
  unsigned readyEvents_ = 0;
  bool stepping_ = false;
  bool stepFromLoop_ = false;
  std::function<void()> afterLoopStep_;

  // While waiting: until when, and the descriptor that interrupts.
  bool waiting_ = false;
  std::chrono::steady_clock::time_point waitEnd_;
  int interruptFd_ = -1;
  bool interrupted_ = false;
  bool pollFailed_ = false;

  struct Watched {
    EventLoop::WatchId watch;
    unsigned events;
  };
  std::map<int, Watched> watched_;
  EventLoop::TimerId timer_ = 0;
};
