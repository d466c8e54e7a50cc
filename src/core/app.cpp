/*
 * Runs the application handle's lifecycle. The constructor sizes two worker pools. begin_closing
 * moves the app into its closing state once: it stops the pools, runs the registered hooks and
 * makes the opener refuse. Tasks coordinate with the main loop and with shutdown through
 * run_on_main, sleep_unless_closing and wait_for_work_until, all tied to the one stop source.
 */
#include "core/app.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "platform/main_loop.h"

namespace kivo {
namespace {

const std::string kClosing = "Kivo is closing.";

}  // namespace

// The task pool gets at least two workers, even when hardware_concurrency reports 0 or 1.
App::App(platform::Platform& platform, const context::AppContext& context, std::vector<std::string> arguments)
    : platform_(platform),
      context_(context),
      arguments_(std::move(arguments)),
      tasks_("tasks", std::max(2u, std::thread::hardware_concurrency())),
      blocking_("blocking", 4) {}

bool started_in_background(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, "--background") != arguments.end();
}

void App::begin_closing() {
  {
    // Taking the opener gate alone waits for any open in progress to finish. request_stop returns
    // false once closing has begun, which makes repeat calls do nothing.
    const std::unique_lock gate(opener_.gate);
    if (!closing_.request_stop()) return;
  }
  tasks_.shut_down();
  blocking_.shut_down();
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(hooks_mutex_);
    // The hooks are swapped out under the lock and run outside it, so a hook may itself call
    // on_closing without deadlock.
    hooks.swap(closing_hooks_);
  }
  for (auto& hook : hooks) hook();
}

void App::on_closing(std::function<void()> hook) {
  {
    std::lock_guard lock(hooks_mutex_);
    // begin_closing requests the stop before it swaps the list under this lock. A hook therefore
    // either lands in the list before the swap or sees closing and runs here at once.
    if (!closing()) {
      closing_hooks_.push_back(std::move(hook));
      return;
    }
  }
  hook();
}

bool App::run_on_main(std::function<void()> work) {
  const auto ran = platform::await_on_main<bool>(
      [this](std::function<void()> queued) { host().post_to_main(std::move(queued)); },
      [work = std::move(work)](std::function<void(bool)> done) {
        work();
        done(true);
      });
  return ran.has_value();
}

bool App::sleep_unless_closing(std::chrono::milliseconds delay) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate never holds, so the wait ends on the timeout or on the stop request. The result
  // then rests on closing(): true only when the full delay passed without closing.
  return !woken.wait_for(lock, closing_token(), delay, [] { return false; }) && !closing();
}

bool App::wait_for_work_until(std::chrono::steady_clock::time_point deadline) {
  const bool tasks_idle = tasks_.wait_idle_until(deadline);
  // Both pools get the same deadline, and the blocking pool is waited on even when the task pool
  // ran out of time.
  return blocking_.wait_idle_until(deadline) && tasks_idle;
}

std::expected<void, std::string> App::ClosingOpener::open_url(const std::string& url) {
  const std::shared_lock open(gate);
  // The shared gate keeps closing from beginning between this check and the open.
  if (app_.closing()) return std::unexpected(kClosing);
  return app_.platform().opener->open_url(url);
}

std::expected<void, std::string> App::ClosingOpener::open_path(const std::filesystem::path& path) {
  const std::shared_lock open(gate);
  if (app_.closing()) return std::unexpected(kClosing);
  return app_.platform().opener->open_path(path);
}

}  // namespace kivo
