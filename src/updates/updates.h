// The self-update's shared state and its status, the check that downloads and verifies a newer
// release, the background loop that runs it every six hours, and the installation.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "updates/install_kind.h"
#include "updates/updater.h"

namespace kivo {
class App;
}

namespace kivo::updates {

struct PendingUpdate {
  UpdateRecord update;
  std::string bytes;  // the whole installer, already checked against its signature
};

// What the update reaches in the launcher: the tray, the toast and Quit sit in a layer beside this
// one, so start-up connects them. Any may be unset (that step is then skipped); each may be called
// from any thread.
struct UpdateHooks {
  // The tray's face with the update ready to install (`version`), or back to its start-up face.
  std::function<void(const std::optional<std::string>& version)> show_in_tray;
  std::function<void(const std::string& message)> show_toast;
  // Ends this copy once the installed one has started.
  std::function<void()> quit;
};

// One per process, managed by setup. Lock order: `check_lock`, then `pending`; `pending` is never
// held across a wait, the network or an event.
struct Updates {
  static constexpr const char* kManagedName = "kivo_lib::updates::Updates";

  Locked<std::optional<PendingUpdate>> pending;
  std::mutex check_lock;  // held for the whole of each check
  InstallKind kind = running_install_kind();
  UpdaterOptions options = updater_client_options();
  UpdateHooks hooks;  // set by setup before any check runs
};

struct UpdateStatus {
  bool configured = false;  // the build carries an updater section
  bool managed = false;     // installed from an MSI package: IT updates it
  bool available = false;   // a downloaded update waits for a restart
  std::optional<std::string> version;
};

bool updater_configured(const App& app);
UpdateStatus update_status(const App& app);
// {"configured":…,"managed":…,"available":…,"version":…} in this order, `version` null when none.
nlohmann::ordered_json serialize_update_status(const UpdateStatus& status);

// The target keys of the manifest this copy looks for, most specific first.
std::vector<std::string> update_targets(InstallKind kind);

// The whole check: the current status when nothing new was stored, the new status after a newer
// release was downloaded, verified, stored and announced; else the error the page shows.
std::expected<UpdateStatus, std::string> check_and_download(App& app);
// The check as a fire-and-forget task (the 426 answer of a pairing start).
void update_check_task(App& app);

// The background loop's wall clock (100 ns units) and its sleep.
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  virtual std::int64_t now() = 0;
  virtual void sleep(std::chrono::seconds duration) = 0;
};

inline constexpr std::int64_t kCheckInterval = std::int64_t{21'600} * 10'000'000;  // 6 h in 100 ns
// Due before the first check, after the clock went back, or six hours after the last start.
bool check_due(std::optional<std::int64_t> last_start, std::int64_t now);
// Wakes after 60 s, then every 600 s, and runs `check` whenever it is due. Never returns.
[[noreturn]] void run_update_loop(LoopClock& clock, const std::function<void()>& check);
// The background thread's body: the system clock and check_and_download.
[[noreturn]] void update_loop(App& app);
// Setup's step: the thread runs only with an updater section and outside an MSI copy.
void spawn_background_thread(App& app);

// Takes the pending update and installs it; on success the program restarts into the installed
// copy and this does not return to the caller's work (the loop ends).
std::expected<void, std::string> install_update(App& app);

}  // namespace kivo::updates
