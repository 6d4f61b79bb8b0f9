/*
 * Runs the meter's one-shot timers as WM_TIMER messages sent to a message-only window. StartTimer
 * sets a system timer under a fresh id and files its task, WindowProc passes each WM_TIMER's id to
 * Run, and Run kills that timer and runs its task once.
 */
#include "platform/windows/win32_timers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/windows/window_object.h"

namespace {

constexpr char ClassName[] = "QuorvelTimers";

}  // namespace

Win32Timers::Win32Timers(HINSTANCE instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = ClassName;
  RegisterClassExA(&windowClass);
  // The returned handle is not needed here: WindowObject stores the window in window_ at
  // WM_NCCREATE, before this call returns.
  CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
}

Win32Timers::~Win32Timers() {
  for (const auto& [timer, task] : tasks_) KillTimer(window_, static_cast<UINT_PTR>(timer));
  if (window_ != nullptr) DestroyWindow(window_);
}

Timers::TimerId Win32Timers::StartTimer(double seconds, Task task) {
  // Ids count up from 1 and are never reused, so an old id held by a caller can never stop a newer
  // timer.
  const TimerId timer = ++lastTimer_;
  // Negative seconds count as 0, and the rest rounds up to whole milliseconds: 0.0154 s gives 16
  // ms.
  const double milliseconds = std::ceil(std::max(0.0, seconds) * 1000);
  SetTimer(window_, static_cast<UINT_PTR>(timer), static_cast<UINT>(std::min(milliseconds, double{USER_TIMER_MAXIMUM})),
           nullptr);
  tasks_.emplace(timer, std::move(task));
  return timer;
}

void Win32Timers::StopTimer(TimerId timer) {
  // An id that has already run or been stopped has no task left, so it is ignored.
  if (tasks_.erase(timer) > 0) KillTimer(window_, static_cast<UINT_PTR>(timer));
}

void Win32Timers::Run(TimerId timer) {
  // Once: the timer is gone before its task runs, which may start or stop
  // timers, this one's id included.
  KillTimer(window_, static_cast<UINT_PTR>(timer));
  const auto it = tasks_.find(timer);
  if (it == tasks_.end()) return;
  const Task task = std::move(it->second);
  tasks_.erase(it);
  task();
}

LRESULT CALLBACK Win32Timers::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = WindowObject<Win32Timers>(window, message, lParam);
  if (self != nullptr && message == WM_TIMER) {
    self->Run(static_cast<TimerId>(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
