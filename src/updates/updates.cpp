/*
 * Runs the self-update: it checks the release channel, downloads and verifies a newer installer,
 * keeps it as the pending update, and installs it on request. check_and_download serializes checks
 * with check_lock and stores only a verified installer in Updates::pending. update_status reads
 * that slot and install_update takes it out. The tray, toast and quit steps go through optional
 * hooks. Checks come from update_check_task or from a detached thread running run_update_loop with
 * the system clock, and neither fetches anything without an updater section or in an MSI copy.
 */
#include "updates/updates.h"

#include <thread>

#include "core/app.h"
#include "core/log.h"
#include "updates/installer.h"

namespace kivo::updates {
namespace {

// The first check waits a minute after the thread starts. After that the loop wakes every ten
// minutes, and a check starts on the first wake at least six hours after the previous start.
constexpr std::chrono::seconds kFirstWake{60};
constexpr std::chrono::seconds kWakeInterval{600};

// An MSI copy reports `managed` and is left to be updated outside this code, so it neither checks
// nor runs the loop.
bool checks_run_here(const App& app) {
  return updater_configured(app) && app.state<Updates>().kind != InstallKind::Msi;
}

void show_in_tray(const Updates& updates, const std::optional<std::string>& version) {
  if (updates.hooks.show_in_tray) updates.hooks.show_in_tray(version);
}

class SystemClock final : public LoopClock {
 public:
  // Counts 100 ns ticks since the system clock's epoch, the same unit as kCheckInterval. This wall
  // clock can jump back, and check_due treats that case as due.
  std::int64_t now() override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
               since_epoch)
        .count();
  }
  void sleep(std::chrono::seconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

bool updater_configured(const App& app) { return app.context().updater.has_value(); }

UpdateStatus update_status(const App& app) {
  Updates& updates = app.state<Updates>();
  UpdateStatus status;
  // Copies the pending version out under the Locked wrapper, so the lock is released before the
  // rest of the status is built.
  status.version = updates.pending.with([](const std::optional<PendingUpdate>& pending) {
    return pending ? std::optional<std::string>(pending->update.version) : std::nullopt;
  });
  status.configured = updater_configured(app);
  status.managed = updates.kind == InstallKind::Msi;
  // True exactly when a verified installer is stored, because pending is only set after
  // verification.
  status.available = status.version.has_value();
  return status;
}

nlohmann::ordered_json serialize_update_status(const UpdateStatus& status) {
  nlohmann::ordered_json json;
  json["configured"] = status.configured;
  json["managed"] = status.managed;
  json["available"] = status.available;
  json["version"] =
      status.version ? nlohmann::ordered_json(*status.version) : nlohmann::ordered_json(nullptr);
  return json;
}

std::vector<std::string> update_targets(InstallKind kind) {
  // A Deb copy asks first for the deb-specific key and falls back to the generic one, and
  // select_target uses the first key the manifest has.
  if (kind == InstallKind::Deb) return {"linux-x86_64-deb", "linux-x86_64"};
  return {"linux-x86_64"};
}

std::expected<UpdateStatus, std::string> check_and_download(App& app) {
  // Without an updater section, or in an MSI copy, the current status comes back as a success and
  // nothing is fetched.
  if (!checks_run_here(app)) return update_status(app);
  Updates& updates = app.state<Updates>();
  // The lock is held to the end of the check, so the loop and an on-demand task never download at
  // once. The second caller waits here and then sees the first caller's pending update below.
  const std::lock_guard checking(updates.check_lock);
  // An installer that is already waiting is not fetched again until install_update takes it.
  if (updates.pending.with([](const auto& pending) { return pending.has_value(); }))
    return update_status(app);

  UpdaterOptions options = updates.options;
  // Fills the desktop's proxy lookup into a copy, so the stored Updates::options stays unchanged.
  // A proxy_for already set in the options wins.
  if (!options.proxy_for) options.proxy_for = platform::proxy_lookup(app.platform().proxy.get());
  auto updater = Updater::build(*app.context().updater, app.context().identity.version,
                                update_targets(updates.kind), std::move(options));
  if (!updater) return std::unexpected(updater.error());
  auto found = updater->check();
  if (!found) return std::unexpected("Could not check for updates: " + found.error());
  // No newer release is not an error: the unchanged status is returned.
  if (!*found) return update_status(app);
  UpdateRecord& update = **found;

  auto bytes = updater->download(update);
  if (bytes) {
    // A failed signature check replaces the bytes with its error. Unverified bytes therefore never
    // reach pending, and both failures share one message.
    if (auto verified = updater->verify(update, *bytes); !verified) bytes = std::unexpected(verified.error());
  }
  if (!bytes) return std::unexpected("Could not download version " + update.version + ": " + bytes.error());

  // The version is copied before the record is moved into pending, for use by the log, the tray
  // and the toast.
  const std::string version = update.version;
  log::info(log::kUpdates, "update " + version + " downloaded and verified");
  // Stored before update:ready is emitted, so a page that reacts to the event reads available as
  // true.
  updates.pending.set(PendingUpdate{std::move(update), std::move(*bytes)});

  show_in_tray(updates, version);
  (void)app.host().emit("update:ready", serialize_update_status(update_status(app)), std::nullopt);
  if (updates.hooks.show_toast)
    updates.hooks.show_toast("Kivo " + version + " is ready. Choose Restart to update from the Kivo icon.");
  return update_status(app);
}

void update_check_task(App& app) {
  app.tasks().spawn([&app] {
    // Errors of this on-demand check are only logged, under the commands category rather than the
    // updates one.
    if (const auto checked = check_and_download(app); !checked)
      log::warn(log::kCommands, "update check failed: " + checked.error());
  });
}

bool check_due(std::optional<std::int64_t> last_start, std::int64_t now) {
  // Example: a last start at 0 and now equal to 21,600 × 10^7 gives a difference equal to
  // kCheckInterval, so the check is due. A now below last_start means the clock went back, and the
  // check also runs.
  return !last_start || now < *last_start || now - *last_start >= kCheckInterval;
}

void run_update_loop(LoopClock& clock, const std::function<void()>& check) {
  std::optional<std::int64_t> last_start;
  clock.sleep(kFirstWake);
  while (true) {
    if (check_due(last_start, clock.now())) {
      // The start, not the end, of each check is recorded, so a slow check does not push the next
      // one later.
      last_start = clock.now();
      check();
    }
    clock.sleep(kWakeInterval);
  }
}

void update_loop(App& app) {
  SystemClock clock;
  run_update_loop(clock, [&app] {
    if (const auto checked = check_and_download(app); !checked)
      log::warn(log::kUpdates, "update check failed: " + checked.error());
  });
}

void spawn_background_thread(App& app) {
  if (!checks_run_here(app)) return;
  try {
    // The thread is detached and holds a reference to app for the process's life. std::thread
    // throws std::system_error when no thread can start, and that error ends the program through
    // fatal.
    std::thread([&app] { update_loop(app); }).detach();
  } catch (const std::system_error& failure) {
    fatal(std::string("failed to spawn the update thread: ") + failure.what());
  }
}

std::expected<void, std::string> install_update(App& app) {
  Updates& updates = app.state<Updates>();
  // take() empties the slot, so a second request gets the not-downloaded error. After a failed
  // install nothing is left to retry until a later check downloads again.
  auto pending = updates.pending.take();
  if (!pending) return std::unexpected(std::string("No update has been downloaded yet."));
  log::info(log::kUpdates, "installing update " + pending->update.version);

  const DebInstall plan = deb_install_plan();
  auto installed = install_package(updates.kind, pending->bytes, plan);
  // Frees the installer buffer before the new copy starts.
  pending.reset();
  if (!installed) {
    // After a failed installation nothing is pending: the tray goes back to its start-up face.
    show_in_tray(updates, std::nullopt);
    return std::unexpected("Update failed: " + installed.error());
  }
  // The new copy must find the single-instance channel free, or it would hand over to us and end.
  app.platform().single_instance->release();
  // The installed program gets this copy's arguments, and the quit hook then ends this copy.
  if (auto started = start_detached(plan.installed_program, app.arguments()); !started)
    return std::unexpected("Update failed: " + started.error());
  if (updates.hooks.quit) updates.hooks.quit();
  return {};
}

}  // namespace kivo::updates
