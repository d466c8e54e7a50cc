// The managed application state: what the event loop, the command handlers and the background
// tasks share. Built once in setup and kept for the life of the process.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/credentials.h"
#include "core/settings.h"
#include "core/target.h"

namespace kivo::api {
class HttpClient;
}

namespace kivo {

class App;

// A value behind its own lock. Every access holds the lock only for the copy or replacement.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Takes the value out, leaving a default-constructed one (empty for optionals).
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  // Runs `f` on the value under the lock; for the documented nestings only.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct PendingPairing {
  std::string pairing_id;
  std::string secret;  // 64 lower-case hex characters; never written anywhere
};

struct AppState {
  static constexpr const char* kManagedName = "kivo_lib::AppState";

  std::shared_ptr<api::HttpClient> http;
  std::filesystem::path catalogs_dir;
  std::filesystem::path documents_dir;
  std::filesystem::path settings_dir;
  Locked<settings::DeviceSettings> settings;
  std::filesystem::path credential_dir;
  Locked<std::optional<credentials::Credentials>> credentials;
  Locked<std::optional<launcher::InsertTarget>> target;
  Locked<std::optional<PendingPairing>> pairing;
  Locked<std::optional<std::chrono::steady_clock::time_point>> shown_at;
  Locked<std::optional<std::string>> shortcut_error;
  Locked<std::optional<std::string>> last_program;
  Locked<launcher::LauncherMode> mode{launcher::LauncherMode::Launcher};
  std::filesystem::path log_dir;
};

// The managed state; a missing one stops the process.
AppState& app_state_of(const App& app);

bool needs_pairing(App& app);

}  // namespace kivo
