// The global shortcut as a passive key grab on the root window, and the keyboard hold behind it, on
// an X connection of their own served by a thread of their own. The press freezes the keyboard so
// that keys typed right behind it wait for the hold instead of reaching the old window; the thread
// thaws it and ends any hold within a fixed bound of the press, so the desktop's keyboard never
// waits for our main loop, however busy or stopped that is.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/key_replay.h"
#include "platform/linux/x11_connection.h"
#include "platform/main_loop.h"

namespace kivo::platform::linux_desktop {

// The freeze of the press and a hold end at the latest this long after they began.
inline constexpr std::chrono::milliseconds kKeyboardBound{500};

class X11Shortcut {
 public:
  // Opens its own connection to $DISPLAY; `post` runs the handler on the main loop. Without a
  // display every grab fails and nothing is held.
  explicit X11Shortcut(PostToMain post);
  ~X11Shortcut();
  X11Shortcut(const X11Shortcut&) = delete;
  X11Shortcut& operator=(const X11Shortcut&) = delete;

  // Any thread; each waits only for the shortcut's own thread, and hold_keyboard not even for that.
  void set_handler(ShortcutHandler handler);
  std::expected<void, std::string> grab(const KeyCombo& combo);
  void release();
  // False without a display; a hold the server refuses leaves nothing held.
  bool hold_keyboard();
  void release_keyboard(HeldKeys keys);
  // Whether a keyboard grab of ours is in force now that the server has handled everything so far.
  bool grab_in_force();
  // Main thread, while the handler runs for a press: where the pointer was at the press, as its
  // key event tells. None anywhere else.
  std::optional<PointerPosition> pointer_at_press() const;

  // Main thread: GTK must not read our grab's focus change as the launcher losing the focus.
  void filter_grab_focus_changes();

 private:
  struct Grab {
    KeyCode keycode;
    unsigned int modifiers;
  };
  using Clock = std::chrono::steady_clock;
  // Requests for the thread; shared with the main loop's callbacks, which may outlive us.
  struct Inbox {
    std::mutex mutex;
    std::deque<std::function<void()>> requests;
    int wake_fd = -1;
    std::optional<PointerPosition> press_pointer;  // main thread; see pointer_at_press
    void push(std::function<void()> request);
  };

  // Whether work for the connection runs on the calling thread rather than being handed over.
  bool served_here() const;
  template <class T>
  T ask(std::function<T()> work, T if_unserved);
  // Hands `work` to the thread without waiting for it; false without a display.
  bool tell(std::function<void()> work);
  void serve(const std::stop_token& stop);
  void wait_for_work();
  void run_requests();
  void read_events();

  std::vector<unsigned int> lock_variants() const;
  std::expected<void, std::string> grab_now(const KeyCombo& combo);
  void ungrab(const Grab& grab);
  void handle(const XEvent& event);
  bool is_shortcut_key(const XEvent& event) const;
  void on_shortcut_key(const XEvent& event);
  void shortcut_released();
  void forget_held_key();
  // After a hold that ended with the shortcut key down: the keyboard's raw releases, which reach us
  // whoever has the focus or a grab, tell when it comes up.
  void await_release();
  void watch_raw_releases(bool on);
  void on_raw_event(XEvent& event);
  bool shortcut_key_down();
  void tell_main(KeyState state, std::optional<PointerPosition> pointer);
  void press_handled(std::uint64_t press);
  void thaw();
  void hold_now();
  void end_hold(HeldKeys keys);
  std::vector<XEvent> record_queued_keys();
  void type_again(const std::vector<HeldKey>& keys);

  PostToMain post_;
  XDisplayPtr display_;
  Window root_ = 0;
  std::shared_ptr<Inbox> inbox_;
  bool filter_installed_ = false;  // main thread

  // The thread's own from here on.
  ShortcutHandler handler_;
  std::optional<Grab> grab_;
  bool held_ = false;            // between a press and its release: further presses are auto-repeat
  bool release_unseen_ = false;  // see await_release
  int xi_opcode_ = 0;            // 0 without the input extension
  bool frozen_ = false;          // the press froze the keyboard and nobody has thawed it yet
  std::uint64_t presses_ = 0;
  std::optional<std::vector<HeldKey>> hold_;  // the keys typed while the keyboard is held
  std::optional<Clock::time_point> bound_;    // when the freeze and the hold end at the latest

  std::jthread thread_;  // last: it stops before anything it uses goes away
};

}  // namespace kivo::platform::linux_desktop
