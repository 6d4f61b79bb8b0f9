// Stands in for the user-interface thread's event queue: posted tasks wait
// here until the test runs them, one at a time, on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "meter/wave_in.h"

// Runs a task later on the user-interface thread, never within the call.
using PostToUiThread = std::function<void(std::function<void()> task)>;

class UiQueue {
 public:
  PostToUiThread Poster() {
    return [this](std::function<void()> task) { Post(std::move(task)); };
  }

  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  // Runs the oldest task, waiting up to timeout for one; false if none came.
  bool RunNext(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_for(lock, timeout, [this] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

  size_t Pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};
