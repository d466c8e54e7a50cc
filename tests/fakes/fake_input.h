// A scripted desktop for insertion with its own clock: sleeping moves the clock, and the focus and
// the held keys change at the times the test sets.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"

namespace kivo::fakes {

class FakeInput : public platform::Input {
 public:
  using Ms = std::chrono::milliseconds;
  static constexpr std::uint64_t kOtherWindow = 999;

  std::uint64_t target = 0;
  bool exists = true;
  bool higher_rights = false;  // of every process
  bool minimized = false;
  bool activation_refused = false;  // the first activate() fails
  Ms focus_from{0};                 // the target holds the focus from then ...
  std::optional<Ms> focus_until;    // ... until then
  Ms keys_released_at{0};           // Ctrl is held until then
  std::optional<std::string> typing_failure;
  std::optional<std::string> chord_failure;

  // What the program did, in order: "restore", "activate", "chord Ctrl+V", "type <text>" ...
  std::vector<std::string> actions;

  Ms elapsed{0};
  std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::time_point(elapsed); }
  void sleep(Ms delay) { elapsed += delay; }

  bool window_exists(std::uint64_t window) override { return exists && window == target; }
  bool has_higher_rights(std::uint32_t) override { return higher_rights; }
  bool is_minimized(std::uint64_t) override { return minimized; }
  void restore(std::uint64_t) override { actions.push_back("restore"); }
  bool activate(std::uint64_t window) override;
  std::optional<std::uint64_t> focused_window() override;
  std::uint64_t root_owner(std::uint64_t window) override { return window; }
  std::uint8_t held_modifiers() override { return elapsed < keys_released_at ? platform::kCtrl : 0; }
  std::expected<void, std::string> type_text(std::string_view text) override;
  std::expected<void, std::string> send_chord(const platform::KeyCombo& combo) override;
};

}  // namespace kivo::fakes
