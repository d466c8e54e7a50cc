#include "platform/runtime.h"

#include "platform/crash_signals.h"

namespace kivo::platform {

WorkerPool::WorkerPool(std::string name, std::size_t threads) : name_(std::move(name)) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { work_loop(stop); });
  }
}

WorkerPool::~WorkerPool() {
  for (auto& thread : threads_) thread.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::spawn(std::function<void()> work) {
  // Dropped outside the lock: what it holds may answer a call, which may post more work.
  std::function<void()> dropped;
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) {
      dropped = std::move(work);
      return;
    }
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void WorkerPool::shut_down() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
}

bool WorkerPool::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, deadline, [this] { return running_ == 0 && queue_.empty(); });
}

void WorkerPool::work_loop(std::stop_token stop) {
  // A stack overflow in a command body still leaves its crash record.
  const SignalStack signal_stack;
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      // Queued work still runs after a stop request, so nothing handed to the pool is dropped
      // unless the pool was shut down.
      wake_.wait(lock, stop, [this] { return !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    work();
    work = nullptr;
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }
}

}  // namespace kivo::platform
