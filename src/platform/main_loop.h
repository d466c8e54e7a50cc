// Waiting for work handed to the main loop, from a thread that is not the main thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace kivo::platform {

using PostToMain = std::function<void(std::function<void()>)>;

enum class Unanswered { Dropped, TimedOut };

// Runs `work` on the main loop through `post` and waits for the value it hands to its callback, at
// most `limit` (none: as long as it takes) from the moment the loop starts the work: the time the
// work waits for a busy loop is not the slowness the limit guards against. Dropped when the loop
// dropped the work without running it (the program is closing); a value that comes after the limit
// is thrown away. Never call it from the main thread itself: the loop could not run the work while
// this waits.
template <class T>
std::expected<T, Unanswered> await_on_main_for(const PostToMain& post,
                                               std::function<void(std::function<void(T)>)> work,
                                               std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto started = std::make_shared<std::promise<Clock::time_point>>();
  auto start = started->get_future();
  post([promise, started, work = std::move(work)]() mutable {
    started->set_value(Clock::now());
    work([promise](T value) {
      try {
        promise->set_value(std::move(value));
      } catch (const std::future_error&) {
        // answered already: only the first value counts
      }
    });
  });
  // Once posted, the only copies of the promises are in the work: dropping it breaks them.
  promise.reset();
  started.reset();
  if (limit) {
    Clock::time_point deadline;
    try {
      deadline = start.get() + *limit;
    } catch (const std::future_error&) {
      return std::unexpected(Unanswered::Dropped);
    }
    if (future.wait_until(deadline) != std::future_status::ready)
      return std::unexpected(Unanswered::TimedOut);
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(Unanswered::Dropped);
  }
}

// The same without a limit; none when the loop dropped the work.
template <class T>
std::optional<T> await_on_main(const PostToMain& post, std::function<void(std::function<void(T)>)> work) {
  auto answer = await_on_main_for<T>(post, std::move(work), std::nullopt);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace kivo::platform
