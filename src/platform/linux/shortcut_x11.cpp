#include "platform/linux/shortcut_x11.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <future>

#include "platform/linux/key_names_x11.h"

namespace kivo::platform::linux_desktop {
namespace {

constexpr unsigned int kComboModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned int x_modifiers(std::uint8_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kCtrl) mask |= ControlMask;
  if (modifiers & kSuper) mask |= Mod4Mask;
  if (modifiers & kShift) mask |= ShiftMask;
  return mask;
}

// The modifier bit that `keysym` is mapped to, or 0.
unsigned int modifier_mask_of(Display* display, KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned int mask = 0;
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

// Whether the server has already ended the grab behind a focus loss with the focus back on
// `window`: its FocusIn of the ungrab is queued behind the FocusOut.
bool focus_comes_back(Display* display, Window window) {
  XSync(display, False);
  struct Wanted {
    Window window;
    bool found;
  } wanted{window, false};
  XEvent unused;
  // The predicate only looks: answering false leaves the queue as it is.
  XCheckIfEvent(
      display, &unused,
      [](Display*, XEvent* event, XPointer data) -> Bool {
        auto* wanted = reinterpret_cast<Wanted*>(data);
        if (event->type == FocusIn && event->xfocus.window == wanted->window &&
            event->xfocus.mode == NotifyUngrab)
          wanted->found = true;
        return False;
      },
      reinterpret_cast<XPointer>(&wanted));
  return wanted.found;
}

// The window a focus change for a keyboard grab leaves, as the core protocol or XInput 2 (which GTK
// reads when the server has it) reports it; none for any other event.
std::optional<Window> left_for_a_grab(const XEvent& event) {
  if (event.type == FocusOut && event.xfocus.mode == NotifyGrab) return event.xfocus.window;
  const auto* focus = static_cast<const XIFocusOutEvent*>(xinput_event(event, XI_FocusOut));
  if (!focus) return {};
  if (focus->mode != XINotifyGrab && focus->mode != XINotifyPassiveGrab) return {};
  return focus->event;
}

GdkFilterReturn drop_grab_focus_loss(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<XEvent*>(native);
  // A keyboard grab moves the focus to the grabbing window for its length; GTK would report that as
  // a focus loss and the launcher would hide. Ours is no loss, nor is one that is over already.
  const auto left = left_for_a_grab(*event);
  if (!left) return GDK_FILTER_CONTINUE;
  if (static_cast<X11Shortcut*>(data)->grab_in_force() || focus_comes_back(event->xany.display, *left))
    return GDK_FILTER_REMOVE;
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void X11Shortcut::Inbox::push(std::function<void()> request) {
  {
    const std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
  }
  const std::uint64_t one = 1;
  (void)!write(wake_fd, &one, sizeof one);
}

X11Shortcut::X11Shortcut(PostToMain post)
    : post_(std::move(post)), display_(XOpenDisplay(nullptr)), inbox_(std::make_shared<Inbox>()) {
  if (!display_) return;
  inbox_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inbox_->wake_fd < 0) {
    display_.reset();
    return;
  }
  root_ = DefaultRootWindow(display_.get());
  int first_event = 0, first_error = 0, major = 2, minor = 2;
  if (!XQueryExtension(display_.get(), "XInputExtension", &xi_opcode_, &first_event, &first_error) ||
      XIQueryVersion(display_.get(), &major, &minor) != Success)
    xi_opcode_ = 0;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_.get(), True, &supported);
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

X11Shortcut::~X11Shortcut() {
  if (filter_installed_) gdk_window_remove_filter(nullptr, drop_grab_focus_loss, this);
  if (!display_) return;
  thread_.request_stop();
  inbox_->push([] {});
  thread_.join();
  // The thread is gone: its connection is ours now.
  end_hold(HeldKeys::Drop);
  if (frozen_) thaw();
  if (grab_) ungrab(*grab_);
  close(inbox_->wake_fd);
}

bool X11Shortcut::served_here() const {
  // The thread itself, or nobody serves the connection any more (we are being destroyed).
  return !thread_.joinable() || std::this_thread::get_id() == thread_.get_id();
}

template <class T>
T X11Shortcut::ask(std::function<T()> work, T if_unserved) {
  if (!display_) return if_unserved;
  if (served_here()) return work();
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  inbox_->push([answer, work = std::move(work)] { answer->set_value(work()); });
  return future.get();
}

bool X11Shortcut::tell(std::function<void()> work) {
  if (!display_) return false;
  if (served_here())
    work();
  else
    inbox_->push(std::move(work));
  return true;
}

void X11Shortcut::set_handler(ShortcutHandler handler) {
  ask<bool>(
      [this, handler = std::move(handler)]() mutable {
        handler_ = std::move(handler);
        return true;
      },
      false);
}

std::expected<void, std::string> X11Shortcut::grab(const KeyCombo& combo) {
  using Result = std::expected<void, std::string>;
  return ask<Result>([this, combo] { return grab_now(combo); },
                     std::unexpected(std::string("no X display is open")));
}

void X11Shortcut::release() {
  ask<bool>(
      [this] {
        if (grab_) ungrab(*grab_);
        grab_.reset();
        forget_held_key();
        return true;
      },
      false);
}

bool X11Shortcut::hold_keyboard() {
  // Not waited for: the showing behind it needs nothing of the answer, and would otherwise wait for
  // this thread to wake and for the server's reply. The press's freeze keeps what is typed meanwhile.
  return tell([this] { hold_now(); });
}

void X11Shortcut::release_keyboard(HeldKeys keys) {
  ask<bool>(
      [this, keys] {
        end_hold(keys);
        return true;
      },
      false);
}

std::optional<PointerPosition> X11Shortcut::pointer_at_press() const { return inbox_->press_pointer; }

bool X11Shortcut::grab_in_force() {
  return ask<bool>(
      [this] {
        // Events the server sent before this round trip (the press that started a grab among them)
        // are handled before the answer.
        XSync(display_.get(), False);
        read_events();
        return held_ || hold_.has_value();
      },
      false);
}

void X11Shortcut::filter_grab_focus_changes() {
  if (filter_installed_ || !display_ || !gdk_display_get_default()) return;
  gdk_window_add_filter(nullptr, drop_grab_focus_loss, this);
  filter_installed_ = true;
}

void X11Shortcut::serve(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    wait_for_work();
    run_requests();
    read_events();
    if (bound_ && Clock::now() >= *bound_) {
      end_hold(HeldKeys::Replay);
      if (frozen_) thaw();
    }
  }
}

void X11Shortcut::wait_for_work() {
  Display* display = display_.get();
  // XPending sends what is buffered and reads what has come; queued events need no waiting.
  if (XPending(display) > 0) return;
  int timeout = -1;
  if (bound_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*bound_ - Clock::now());
    timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }
  std::array<pollfd, 2> watched{pollfd{ConnectionNumber(display), POLLIN, 0},
                                pollfd{inbox_->wake_fd, POLLIN, 0}};
  poll(watched.data(), watched.size(), timeout);
  std::uint64_t count = 0;
  (void)!read(inbox_->wake_fd, &count, sizeof count);
}

void X11Shortcut::run_requests() {
  for (;;) {
    std::function<void()> request;
    {
      const std::lock_guard lock(inbox_->mutex);
      if (inbox_->requests.empty()) return;
      request = std::move(inbox_->requests.front());
      inbox_->requests.pop_front();
    }
    request();
  }
}

void X11Shortcut::read_events() {
  Display* display = display_.get();
  XErrorTrap trap(display);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == GenericEvent)
      on_raw_event(event);
    else
      handle(event);
  }
}

std::vector<unsigned int> X11Shortcut::lock_variants() const {
  const std::array<unsigned int, 3> locks{LockMask, modifier_mask_of(display_.get(), XK_Num_Lock),
                                          modifier_mask_of(display_.get(), XK_Scroll_Lock)};
  std::vector<unsigned int> variants{0};
  for (const unsigned int lock : locks) {
    if (lock == 0) continue;
    const auto count = variants.size();
    for (std::size_t i = 0; i < count; ++i) variants.push_back(variants[i] | lock);
  }
  return variants;
}

std::expected<void, std::string> X11Shortcut::grab_now(const KeyCombo& combo) {
  Display* display = display_.get();
  const KeySym keysym = keysym_for_key_name(combo.key);
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0) return std::unexpected("the key " + combo.key + " is not on the keyboard layout");
  const Grab wanted{keycode, x_modifiers(combo.modifiers)};
  XErrorTrap trap(display);
  for (const unsigned int variant : lock_variants())
    // The keyboard freezes at the press until this thread has seen it, so that keys typed right
    // behind it wait for a hold instead of reaching the old window.
    XGrabKey(display, keycode, wanted.modifiers | variant, root_, False, GrabModeAsync, GrabModeSync);
  const auto error = trap.sync();
  if (!error) {
    grab_ = wanted;
    return {};
  }
  ungrab(wanted);
  if (*error == BadAccess)
    return std::unexpected(std::string("the key combination is grabbed by another client"));
  return std::unexpected("the X server refused the key grab (error code " + std::to_string(*error) + ")");
}

void X11Shortcut::ungrab(const Grab& grab) {
  XErrorTrap trap(display_.get());
  for (const unsigned int variant : lock_variants())
    XUngrabKey(display_.get(), grab.keycode, grab.modifiers | variant, root_);
  trap.sync();
}

void X11Shortcut::handle(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return;
  if (is_shortcut_key(event))
    on_shortcut_key(event);
  else if (hold_)
    hold_->push_back({event.xkey.keycode, event.xkey.state, event.type == KeyPress});
}

bool X11Shortcut::is_shortcut_key(const XEvent& event) const {
  if (!grab_ || event.xkey.keycode != grab_->keycode) return false;
  // While held every key reaches us: the same key without the modifiers is plain typing.
  return held_ || (event.type == KeyPress && (event.xkey.state & kComboModifiers) == grab_->modifiers);
}

void X11Shortcut::on_shortcut_key(const XEvent& event) {
  if (event.type == KeyRelease) {
    shortcut_released();
    return;
  }
  // Detectable auto-repeat sends repeats as presses without releases: only the first counts. Once a
  // hold has ended a repeat comes through the key grab again, which froze the keyboard: let it go.
  if (held_) {
    if (!hold_) thaw();
    return;
  }
  held_ = true;
  ++presses_;
  if (hold_) drop_keys_still_down(*hold_);
  // During a hold the press came through the hold's grab, which froze nothing.
  if (!hold_) {
    frozen_ = true;
    bound_ = Clock::now() + kKeyboardBound;
  }
  std::optional<PointerPosition> pointer;
  if (event.xkey.same_screen)
    pointer = PointerPosition{static_cast<double>(event.xkey.x_root), static_cast<double>(event.xkey.y_root)};
  tell_main(KeyState::Pressed, pointer);
}

void X11Shortcut::shortcut_released() {
  forget_held_key();
  tell_main(KeyState::Released, std::nullopt);
}

void X11Shortcut::forget_held_key() {
  held_ = false;
  if (!release_unseen_) return;
  release_unseen_ = false;
  watch_raw_releases(false);
}

void X11Shortcut::await_release() {
  // Without the input extension the release cannot be seen: the next press counts as one.
  if (xi_opcode_ == 0) {
    held_ = false;
    return;
  }
  release_unseen_ = true;
  watch_raw_releases(true);
  // Released before the watch began.
  if (!shortcut_key_down()) shortcut_released();
}

void X11Shortcut::watch_raw_releases(bool on) {
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  if (on) XISetMask(bits.data(), XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  XErrorTrap trap(display_.get());
  XISelectEvents(display_.get(), root_, &mask, 1);
  trap.sync();
}

void X11Shortcut::on_raw_event(XEvent& event) {
  if (event.xcookie.extension != xi_opcode_ || !XGetEventData(display_.get(), &event.xcookie)) return;
  const bool release = event.xcookie.evtype == XI_RawKeyRelease;
  const auto keycode = static_cast<const XIRawEvent*>(event.xcookie.data)->detail;
  XFreeEventData(display_.get(), &event.xcookie);
  if (release && release_unseen_ && grab_ && keycode == static_cast<int>(grab_->keycode)) shortcut_released();
}

bool X11Shortcut::shortcut_key_down() {
  if (!grab_) return false;
  return Keymap(display_.get()).down(grab_->keycode);
}

void X11Shortcut::tell_main(KeyState state, std::optional<PointerPosition> pointer) {
  if (!handler_ || !post_) {
    if (state == KeyState::Pressed) press_handled(presses_);
    return;
  }
  post_([handler = handler_, state, pointer, press = presses_, inbox = std::weak_ptr<Inbox>(inbox_), this] {
    if (const auto alive = inbox.lock()) alive->press_pointer = pointer;
    handler(state);
    if (const auto alive = inbox.lock()) alive->press_pointer.reset();
    // The handler has taken its hold, or wants none: the keyboard may move again.
    if (const auto alive = inbox.lock(); alive && state == KeyState::Pressed)
      alive->push([this, press] { press_handled(press); });
  });
}

void X11Shortcut::press_handled(std::uint64_t press) {
  if (frozen_ && press == presses_) thaw();
}

void X11Shortcut::thaw() {
  XErrorTrap trap(display_.get());
  XAllowEvents(display_.get(), AsyncKeyboard, CurrentTime);
  trap.sync();
  frozen_ = false;
  if (!hold_) bound_.reset();
}

void X11Shortcut::hold_now() {
  if (hold_) return;
  XErrorTrap trap(display_.get());
  const int status = XGrabKeyboard(display_.get(), root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (trap.sync() || status != GrabSuccess) return;
  hold_.emplace();
  // A hold taken for a press ends within the press's bound. The grab's asynchronous mode has thawed
  // what the press froze: those keys now reach the hold.
  if (!frozen_) bound_ = Clock::now() + kKeyboardBound;
  frozen_ = false;
}

void X11Shortcut::end_hold(HeldKeys keys) {
  if (!hold_) return;
  {
    XErrorTrap trap(display_.get());
    XUngrabKeyboard(display_.get(), CurrentTime);
    trap.sync();
  }
  // Keys the server sent before the ungrab still belong to the hold; a shortcut among them is
  // handled once the hold is over.
  const auto shortcut_keys = record_queued_keys();
  const auto recorded = std::move(*hold_);
  hold_.reset();
  if (!frozen_) bound_.reset();
  if (keys == HeldKeys::Replay) type_again(keys_to_replay(recorded));
  for (const XEvent& event : shortcut_keys) handle(event);
  // The shortcut key still down: its release goes to the focused window now, never to our grab, and
  // until it is seen every press would count as a repeat.
  if (held_) await_release();
}

std::vector<XEvent> X11Shortcut::record_queued_keys() {
  std::vector<XEvent> shortcut_keys;
  XEvent event;
  while (XCheckMaskEvent(display_.get(), KeyPressMask | KeyReleaseMask, &event)) {
    if (is_shortcut_key(event))
      shortcut_keys.push_back(event);
    else
      handle(event);
  }
  return shortcut_keys;
}

void X11Shortcut::type_again(const std::vector<HeldKey>& keys) {
  // XTest types with the modifiers as they are now; the modifier keys typed during the hold are
  // among the replayed ones, so each key gets the state it was typed with.
  XErrorTrap trap(display_.get());
  for (const HeldKey& key : keys) XTestFakeKeyEvent(display_.get(), key.keycode, key.pressed, CurrentTime);
  trap.sync();
}

}  // namespace kivo::platform::linux_desktop
