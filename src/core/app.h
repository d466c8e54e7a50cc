// The application handle: the platform services, the context, the command-line arguments, the
// worker pools and the managed-state registry (one value per type, kept until the process ends).
#pragma once

#include <any>
#include <memory>
#include <mutex>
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
  platform::Platform& platform_;
  const context::AppContext& context_;
  std::vector<std::string> arguments_;
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> managed_;
  platform::WorkerPool tasks_;
  platform::WorkerPool blocking_;
};

bool started_in_background(const std::vector<std::string>& arguments);

}  // namespace kivo
