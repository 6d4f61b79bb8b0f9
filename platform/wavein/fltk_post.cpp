#include "platform/wavein/fltk_post.h"

#include <FL/Fl.H>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::mutex pendingMutex;
std::deque<std::function<void()>> pending;

// Runs every task posted so far, one at a time; a task may itself run a
// nested loop that comes back here.
void RunPending(void*) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(pendingMutex);
      if (pending.empty()) return;
      task = std::move(pending.front());
      pending.pop_front();
    }
    task();
  }
}

}  // namespace

void PostToFltkThread(std::function<void()> task) {
  {
    std::lock_guard lock(pendingMutex);
    pending.push_back(std::move(task));
  }
  // Fl::awake fails only while FLTK's ring of wake-ups is full; the task
  // then waits for the next wake-up that gets through.
  for (int attempt = 0; attempt < 1000 && Fl::awake(RunPending, nullptr) != 0; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
