// The meter's timers on Windows (Win32Timers) under Wine: each task runs
// once, no sooner than its time and never within the call that started it,
// from whichever loop the thread runs (a message box's too), and a stopped
// timer never runs, also when a task stops it.
#include "platform/windows/win32_timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the thread's messages until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, Clock::duration within = 5s) {
  const auto limit = Clock::now() + within;
  while (!done()) {
    if (Clock::now() > limit) return false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

TEST(Win32Timers, EachTaskRunsOnceAfterItsTimeAndAStoppedTimerNever) {
  Win32Timers timers(GetModuleHandleA(nullptr));
  const auto start = Clock::now();
  struct Ran {
    std::string name;
    Clock::duration after;
  };
  std::vector<Ran> ran;
  auto task = [&](std::string name) { return [&ran, &start, name] { ran.push_back({name, Clock::now() - start}); }; };

  timers.StartTimer(0.3, task("0.3 s"));
  timers.StartTimer(0, task("0 s"));
  EXPECT_TRUE(ran.empty()) << "a task runs after the call that started it";
  const Timers::TimerId stopped = timers.StartTimer(0.1, task("stopped"));
  timers.StopTimer(stopped);
  Timers::TimerId stoppedByATask = 0;
  // A task that starts a timer, stops another and stops its own (run) one.
  Timers::TimerId self = 0;
  self = timers.StartTimer(0.1, [&] {
    task("0.1 s")();
    timers.StopTimer(stoppedByATask);
    timers.StopTimer(self);
    timers.StartTimer(0.1, task("started at 0.1 s for 0.1 s"));
  });
  stoppedByATask = timers.StartTimer(0.25, task("stopped by a task"));
  timers.StopTimer(stopped);  // again: nothing

  ASSERT_TRUE(PumpUntil([&] { return ran.size() >= 4; }));
  PumpUntil([] { return false; }, 500ms);  // anything more would have come by now
  const std::vector<std::pair<std::string, Clock::duration>> expected{
      {"0 s", 0ms}, {"0.1 s", 100ms}, {"started at 0.1 s for 0.1 s", 200ms}, {"0.3 s", 300ms}};
  ASSERT_EQ(ran.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ran[i].name, expected[i].first) << i;
    EXPECT_GE(ran[i].after, expected[i].second) << ran[i].name;
  }
}

TEST(Win32Timers, TasksRunInsideAMessageBoxsLoop) {
  // As inside the meter's error and settings boxes and its dialog: the loop
  // of a box shown by a task runs the other timers.
  Win32Timers timers(GetModuleHandleA(nullptr));
  bool ranInsideTheBox = false;
  bool boxShown = false;
  timers.StartTimer(0, [&] {
    boxShown = true;
    MessageBoxA(nullptr, "waiting for a timer", "Win32TimersTest", MB_OK);
    boxShown = false;
  });
  timers.StartTimer(0.2, [&] {
    ranInsideTheBox = boxShown;
    if (const HWND box = FindWindowA(nullptr, "Win32TimersTest")) PostMessageA(box, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(PumpUntil([&] { return ranInsideTheBox && !boxShown; }));
}

}  // namespace
