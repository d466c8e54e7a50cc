// A scripted desktop: the foreground window, pointer and monitors are whatever the test sets, the
// shortcut grab records what it was asked and refuses combinations marked as taken, the keyboard
// hold records how it ended, and time only moves when the test advances it (timers fire then).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace kivo::fakes {

class FakeDesktop : public platform::Desktop {
 public:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::function<void()> work;
  };

  std::optional<platform::ForegroundWindow> foreground;
  std::uint32_t own_pid = 4242;
  std::optional<platform::PointerPosition> pointer_position;
  std::optional<platform::PointerPosition> caret_position;  // of whichever window is asked about
  // The first monitor is the primary one; a point belongs to the first work area containing it.
  std::vector<platform::Monitor> monitors;
  std::vector<platform::KeyCombo> taken;  // held by another client
  std::vector<platform::KeyCombo> grabbed;
  platform::ShortcutHandler shortcut_handler;
  bool refuse_hold = false;  // another client holds the keyboard
  bool keyboard_held = false;
  std::function<void()> on_hold;        // runs as a hold is taken
  std::vector<bool> keyboard_releases;  // each release of a hold: whether it replayed

  std::optional<platform::ForegroundWindow> foreground_window() override { return foreground; }
  std::uint32_t own_process_id() override { return own_pid; }
  std::optional<platform::PointerPosition> pointer() override { return pointer_position; }
  std::optional<platform::PointerPosition> caret(const platform::ForegroundWindow&) override {
    return caret_position;
  }
  std::optional<platform::Monitor> monitor_at(std::int32_t x, std::int32_t y) override;
  std::optional<platform::Monitor> primary_monitor() override;

  void set_shortcut_handler(platform::ShortcutHandler handler) override {
    shortcut_handler = std::move(handler);
  }
  std::expected<void, std::string> grab_shortcut(const platform::KeyCombo& combo) override;
  void release_shortcuts() override { grabbed.clear(); }
  bool hold_keyboard() override;
  void release_keyboard(platform::HeldKeys keys) override;

  std::chrono::steady_clock::time_point now() override { return clock_; }
  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override;

  // Moves the clock and runs every timer that came due, in due order.
  void advance(std::chrono::steady_clock::duration by);
  void press_shortcut();

 private:
  std::chrono::steady_clock::time_point clock_{std::chrono::seconds(1000)};
  std::vector<Timer> timers_;
};

}  // namespace kivo::fakes
