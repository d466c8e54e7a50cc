/*
 * Answers desktop queries from the scripted fields and runs a manual clock: run_after queues
 * timers against clock_, and only advance moves the clock and fires them.
 */
#include "fakes/fake_desktop.h"

#include <algorithm>

namespace kivo::fakes {

std::optional<platform::Monitor> FakeDesktop::monitor_at(std::int32_t x, std::int32_t y) {
  for (const auto& monitor : monitors) {
    const auto& area = monitor.work_area;
    // Sums in 64 bits so x + width cannot overflow int32. The area is half-open: x = 0 with width
    // 1920 covers 0 to 1919, not 1920.
    const auto right = std::int64_t{area.x} + area.width;
    const auto bottom = std::int64_t{area.y} + area.height;
    if (x >= area.x && x < right && y >= area.y && y < bottom) return monitor;
  }
  return std::nullopt;
}

std::optional<platform::Monitor> FakeDesktop::primary_monitor() {
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

// Combinations marked taken are refused; others are appended to grabbed with no check for repeats.
std::expected<void, std::string> FakeDesktop::grab_shortcut(const platform::KeyCombo& combo) {
  if (std::ranges::find(taken, combo) != taken.end())
    return std::unexpected(std::string("the key combination is grabbed by another client"));
  grabbed.push_back(combo);
  return {};
}

bool FakeDesktop::hold_keyboard() {
  if (refuse_hold) return false;
  if (on_hold) on_hold();
  keyboard_held = true;
  return true;
}

// A release without a hold records nothing; otherwise it records whether the held keys were
// replayed.
void FakeDesktop::release_keyboard(platform::HeldKeys keys) {
  if (!keyboard_held) return;
  keyboard_held = false;
  keyboard_releases.push_back(keys == platform::HeldKeys::Replay);
}

void FakeDesktop::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
  timers_.push_back({clock_ + delay, std::move(work)});
}

void FakeDesktop::advance(std::chrono::steady_clock::duration by) {
  const auto until = clock_ + by;
  while (true) {
    // Earliest timer first; among equal due times min_element picks the first queued.
    const auto next = std::ranges::min_element(timers_, {}, &Timer::due);
    if (next == timers_.end() || next->due > until) break;
    // The clock is set to the timer's due time before it runs, so a timer it queues counts from
    // there and still fires in this advance if due by `until`.
    clock_ = next->due;
    // The work is moved out and its timer erased before running, since the work may queue timers
    // and reallocate timers_.
    auto work = std::move(next->work);
    timers_.erase(next);
    work();
  }
  clock_ = until;
}

void FakeDesktop::press_shortcut() {
  shortcut_handler(platform::KeyState::Pressed);
  shortcut_handler(platform::KeyState::Released);
}

}  // namespace kivo::fakes
