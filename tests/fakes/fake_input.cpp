/*
 * Records activation, typing and key chords as action strings for the test, fails them when a
 * failure is scripted, and reports focus from the fake clock.
 */
#include "fakes/fake_input.h"

#include <utility>

namespace kivo::fakes {

bool FakeInput::activate(std::uint64_t) {
  actions.push_back("activate");
  // std::exchange returns the old flag and clears it, so only the first activate() after
  // activation_refused is set returns false.
  return !std::exchange(activation_refused, false);
}

std::optional<std::uint64_t> FakeInput::focused_window() {
  // Focus is held over [focus_from, focus_until), or open-ended without focus_until; with from 0
  // and until 100ms, 99ms gives target and 100ms gives kOtherWindow.
  const bool held = elapsed >= focus_from && (!focus_until || elapsed < *focus_until);
  return held ? target : kOtherWindow;
}

std::expected<void, std::string> FakeInput::type_text(std::string_view text) {
  if (typing_failure) return std::unexpected(*typing_failure);
  actions.push_back("type " + std::string(text));
  return {};
}

std::expected<void, std::string> FakeInput::send_chord(const platform::KeyCombo& combo) {
  if (chord_failure) return std::unexpected(*chord_failure);
  std::string name = "chord ";
  if (combo.modifiers & platform::kCtrl) name += "Ctrl+";
  if (combo.modifiers & platform::kShift) name += "Shift+";
  if (combo.modifiers & platform::kAlt) name += "Alt+";
  name += combo.key;
  actions.push_back(name);
  return {};
}

}  // namespace kivo::fakes
