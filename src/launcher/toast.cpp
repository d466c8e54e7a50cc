/*
 * Shows a short notice in the toast window and hides it again after `kToastLifetime`. `show_toast`
 * may be called from any thread; it posts the work to the main loop. There the window is placed on
 * the monitor under the cursor, sent the message and tone, shown, and a timer is armed. Each toast
 * increments a shared generation counter, and a timer hides the window only while its generation
 * is still the newest, so a newer toast restarts the lifetime.
 */
#include "launcher/toast.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/app.h"
#include "launcher/launcher.h"
#include "launcher/placement.h"

namespace kivo::launcher {
namespace {

constexpr std::chrono::milliseconds kToastLifetime{4200};

// Only the timer of the newest toast may hide the window.
std::atomic<std::uint64_t> toast_generation{0};

// The names the toast page knows.
const char* tone_name(ToastTone tone) { return tone == ToastTone::Error ? "error" : "info"; }

void show_toast_now(App& app, const std::string& message, ToastTone tone) {
  auto& host = app.host();
  // Without a toast window nothing happens, and no timer is armed.
  if (!host.has_window(kToastWindow)) return;
  // Without a monitor under the cursor the window keeps its last position.
  if (const auto monitor = monitor_under_cursor(app))
    host.move_window(kToastWindow, toast_position(*monitor));
  nlohmann::ordered_json payload;
  payload["message"] = message;
  payload["tone"] = tone_name(tone);
  (void)host.emit("toast:show", payload, std::string(kToastWindow));
  host.show_window(kToastWindow);
  // `fetch_add` returns the old value, so adding 1 gives this toast's generation: 1 for the first
  // toast.
  const auto generation = toast_generation.fetch_add(1) + 1;
  // The timer keeps a reference to `app`, which must outlive it, and checks that the window still
  // exists before hiding it.
  app.platform().desktop->run_after(kToastLifetime, [&app, generation] {
    if (toast_generation.load() == generation && app.host().has_window(kToastWindow))
      app.host().hide_window(kToastWindow);
  });
}

}  // namespace

void show_toast(App& app, const std::string& message, ToastTone tone) {
  // The message is copied into the task, since the caller's string may be gone when the main loop
  // runs it.
  app.host().post_to_main([&app, message, tone] { show_toast_now(app, message, tone); });
}

}  // namespace kivo::launcher
