// One-shot timers on the user-interface thread, as the meter's logic needs
// them: each platform's event loop provides them (on Linux the loop's own,
// on Windows the meter window's WM_TIMER). A task runs on that thread, from
// whichever loop it runs at the time, never within the call that started
// it.
#pragma once

#include <cstdint>
#include <functional>

class Timers {
 public:
  virtual ~Timers() = default;

  using Task = std::function<void()>;
  using TimerId = uint64_t;  // 0 is never a timer

  // Runs task once, after at least the given seconds (0: soon).
  virtual TimerId StartTimer(double seconds, Task task) = 0;
  // Does nothing for a timer that has run or been stopped.
  virtual void StopTimer(TimerId timer) = 0;
};
