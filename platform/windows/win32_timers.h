// The meter's one-shot timers (meter/timers.h) on Windows: WM_TIMER
// messages of a message-only window of their own, one SetTimer per timer.
// Any message loop of the thread runs them (the main loop, the settings
// dialog's, a message box's). SetTimer's granularity (about 15.6 ms, 10 ms
// at the least) is the timers' own; a timer of 0 s runs after 10 ms.
#pragma once

#include <windows.h>

#include <map>

#include "meter/timers.h"

class Win32Timers final : public Timers {
 public:
  explicit Win32Timers(HINSTANCE instance);
  // Stops every timer not yet run.
  ~Win32Timers() override;
  Win32Timers(const Win32Timers&) = delete;
  Win32Timers& operator=(const Win32Timers&) = delete;

  TimerId StartTimer(double seconds, Task task) override;
  void StopTimer(TimerId timer) override;

 private:
  template <typename Object>
  friend Object* WindowObject(HWND window, UINT message, LPARAM lParam);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Run(TimerId timer);

  HWND window_ = nullptr;
  TimerId lastTimer_ = 0;
  std::map<TimerId, Task> tasks_;
};
