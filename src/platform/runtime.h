// Worker pools for work that must not run on the main thread: the task pool for command bodies that
// wait on the service or the system, the blocking pool for long blocking work such as insertion.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kivo::platform {

class WorkerPool {
 public:
  WorkerPool(std::string name, std::size_t threads);
  ~WorkerPool();  // finishes queued work unless shut down, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // After shut_down() the work is dropped unrun: whatever waits for it sees a broken promise.
  void spawn(std::function<void()> work);
  // Drops the queued work and takes no more; work already running goes on to its end.
  void shut_down();
  // True once no work runs any more, false when `deadline` came first.
  bool wait_idle_until(std::chrono::steady_clock::time_point deadline);

 private:
  void work_loop(std::stop_token stop);

  std::string name_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool shut_down_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace kivo::platform
