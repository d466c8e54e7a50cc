// The application handle: the platform services, the context, the command-line arguments, the
// worker pools and the managed-state registry (one value per type, kept until the process ends).
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/fatal.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace kivo {

class App {
 public:
  App(platform::Platform& platform, const context::AppContext& context, std::vector<std::string> arguments);

  platform::Host& host() const { return *platform_.host; }
  platform::Platform& platform() const { return platform_; }
  const context::AppContext& context() const { return context_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  platform::WorkerPool& tasks() { return tasks_; }
  platform::WorkerPool& blocking() { return blocking_; }
  // The opener as the commands use it: once the program is closing it opens nothing.
  platform::Opener& opener() { return opener_; }

  // The program is closing: the pools drop their queued work and take no more, waits on
  // `closing_token` wake, the hooks run (once, in order) and the opener refuses. Idempotent.
  void begin_closing();
  bool closing() const { return closing_.stop_requested(); }
  std::stop_token closing_token() const { return closing_.get_token(); }
  // Runs when closing begins, e.g. to abort transfers in flight.
  void on_closing(std::function<void()> hook);
  // From a task: runs `work` on the main loop and waits for it to have run; false when the loop
  // dropped it (the program is closing).
  bool run_on_main(std::function<void()> work);
  // A pause of a task that ends early when closing begins; false when it was cut short.
  bool sleep_unless_closing(std::chrono::milliseconds delay);
  // True once the work still running in the pools has ended, false when `deadline` came first.
  bool wait_for_work_until(std::chrono::steady_clock::time_point deadline);

  // Puts a value under management; false (and the new value discarded) when one is already held.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return managed_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(mutex_);
    const auto found = managed_.find(std::type_index(typeid(T)));
    if (found == managed_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(found->second);
  }

  // A missing state is a broken invariant.
  template <class T>
  T& state() const {
    auto held = try_state<T>();
    if (!held) fatal(std::string("state() called before manage() for ") + T::kManagedName);
    return *held;
  }

 private:
  // Opening holds the gate shared; closing takes it alone, so nothing opens once it has begun.
  class ClosingOpener final : public platform::Opener {
   public:
    explicit ClosingOpener(App& app) : app_(app) {}
    std::expected<void, std::string> open_url(const std::string& url) override;
    std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
    std::shared_mutex gate;

   private:
    App& app_;
  };

  platform::Platform& platform_;
  const context::AppContext& context_;
  std::vector<std::string> arguments_;
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> managed_;
  std::stop_source closing_;
  std::mutex hooks_mutex_;
  std::vector<std::function<void()>> closing_hooks_;
  ClosingOpener opener_{*this};
  platform::WorkerPool tasks_;
  platform::WorkerPool blocking_;
};

bool started_in_background(const std::vector<std::string>& arguments);

}  // namespace kivo
