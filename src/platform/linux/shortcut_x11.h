// The global shortcut as a passive key grab on the root window of our own X connection, and the
// keyboard hold behind it. The connection's events are read from the GLib main loop.
#pragma once

#include <X11/Xlib.h>
#include <glib.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/key_replay.h"

namespace kivo::platform::linux_desktop {

class X11Shortcut {
 public:
  explicit X11Shortcut(Display* display);
  ~X11Shortcut();
  X11Shortcut(const X11Shortcut&) = delete;
  X11Shortcut& operator=(const X11Shortcut&) = delete;

  void set_handler(ShortcutHandler handler) { handler_ = std::move(handler); }
  std::expected<void, std::string> grab(const KeyCombo& combo);
  void release();
  bool hold_keyboard();
  void release_keyboard(bool replay);

  // For the event source and the focus filter.
  struct EventSource;
  void drain_events();
  bool owns_current_grab();

 private:
  struct Grab {
    KeyCode keycode;
    unsigned int modifiers;
  };

  std::vector<unsigned int> lock_variants() const;
  void ungrab(const Grab& grab);
  void handle(const XEvent& event);
  bool is_shortcut_key(const XEvent& event) const;
  void on_shortcut_key(const XEvent& event);
  std::vector<XEvent> record_queued_keys();
  void type_again(const std::vector<HeldKey>& keys);
  void install_focus_filter();

  Display* display_;
  Window root_ = 0;
  EventSource* source_ = nullptr;
  bool focus_filter_installed_ = false;
  std::optional<Grab> grab_;
  bool held_ = false;  // between a press and its release: further presses are auto-repeat
  std::optional<std::vector<HeldKey>> hold_;  // the keys typed while the keyboard is held
  ShortcutHandler handler_;
};

}  // namespace kivo::platform::linux_desktop
