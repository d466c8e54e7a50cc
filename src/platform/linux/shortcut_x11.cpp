#include "platform/linux/shortcut_x11.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>
#include <map>

#include "platform/linux/x11_connection.h"

namespace kivo::platform::linux_desktop {
namespace {

constexpr unsigned int kComboModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

KeySym keysym_for(const std::string& key) {
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
  if (key.size() >= 2 && key[0] == 'F') return XK_F1 + (std::stoi(key.substr(1)) - 1);
  static const std::map<std::string, KeySym> named{{"Space", XK_space},
                                                   {"Enter", XK_Return},
                                                   {"Backquote", XK_grave},
                                                   {"Minus", XK_minus},
                                                   {"Equal", XK_equal},
                                                   {"BracketLeft", XK_bracketleft},
                                                   {"BracketRight", XK_bracketright},
                                                   {"Backslash", XK_backslash},
                                                   {"Semicolon", XK_semicolon},
                                                   {"Quote", XK_apostrophe},
                                                   {"Comma", XK_comma},
                                                   {"Period", XK_period},
                                                   {"Slash", XK_slash},
                                                   {"ArrowUp", XK_Up},
                                                   {"ArrowDown", XK_Down},
                                                   {"ArrowLeft", XK_Left},
                                                   {"ArrowRight", XK_Right},
                                                   {"Home", XK_Home},
                                                   {"End", XK_End},
                                                   {"PageUp", XK_Page_Up},
                                                   {"PageDown", XK_Page_Down},
                                                   {"Insert", XK_Insert},
                                                   {"Delete", XK_Delete}};
  const auto found = named.find(key);
  return found == named.end() ? NoSymbol : found->second;
}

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

GdkFilterReturn drop_grab_focus_loss(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<XEvent*>(native);
  // Our own grab moves the focus to the root window for the length of the key press; GTK would
  // report that as a focus loss and the launcher would hide just before the press toggles it.
  if (event->type == FocusOut && event->xfocus.mode == NotifyGrab &&
      static_cast<X11Shortcut*>(data)->owns_current_grab())
    return GDK_FILTER_REMOVE;
  return GDK_FILTER_CONTINUE;
}

}  // namespace

struct X11Shortcut::EventSource {
  GSource source;
  X11Shortcut* owner;
  GPollFD poll;

  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return XQLength(reinterpret_cast<EventSource*>(source)->owner->display_) > 0;
  }
  static gboolean check(GSource* source) {
    auto* self = reinterpret_cast<EventSource*>(source);
    return (self->poll.revents & G_IO_IN) || XQLength(self->owner->display_) > 0;
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<EventSource*>(source)->owner->drain_events();
    return G_SOURCE_CONTINUE;
  }
};

namespace {
GSourceFuncs event_source_funcs{&X11Shortcut::EventSource::prepare,
                                &X11Shortcut::EventSource::check,
                                &X11Shortcut::EventSource::dispatch,
                                nullptr,
                                nullptr,
                                nullptr};
}  // namespace

X11Shortcut::X11Shortcut(Display* display) : display_(display) {
  if (!display_) return;
  root_ = DefaultRootWindow(display_);
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  source_ = reinterpret_cast<EventSource*>(g_source_new(&event_source_funcs, sizeof(EventSource)));
  source_->owner = this;
  source_->poll = {ConnectionNumber(display_), G_IO_IN | G_IO_HUP | G_IO_ERR, 0};
  g_source_add_poll(&source_->source, &source_->poll);
  g_source_attach(&source_->source, nullptr);
}

X11Shortcut::~X11Shortcut() {
  release_keyboard(false);
  if (focus_filter_installed_) gdk_window_remove_filter(nullptr, drop_grab_focus_loss, this);
  if (source_) {
    g_source_destroy(&source_->source);
    g_source_unref(&source_->source);
  }
}

std::vector<unsigned int> X11Shortcut::lock_variants() const {
  const std::array<unsigned int, 3> locks{LockMask, modifier_mask_of(display_, XK_Num_Lock),
                                          modifier_mask_of(display_, XK_Scroll_Lock)};
  std::vector<unsigned int> variants{0};
  for (const unsigned int lock : locks) {
    if (lock == 0) continue;
    const auto count = variants.size();
    for (std::size_t i = 0; i < count; ++i) variants.push_back(variants[i] | lock);
  }
  return variants;
}

std::expected<void, std::string> X11Shortcut::grab(const KeyCombo& combo) {
  if (!display_) return std::unexpected(std::string("no X display is open"));
  const KeySym keysym = keysym_for(combo.key);
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
  if (keycode == 0) return std::unexpected("the key " + combo.key + " is not on the keyboard layout");
  install_focus_filter();
  const Grab wanted{keycode, x_modifiers(combo.modifiers)};
  XErrorTrap trap(display_);
  for (const unsigned int variant : lock_variants())
    // The keyboard freezes at the press until its handler has run, so that keys typed right behind
    // it wait for a hold instead of reaching the old window.
    XGrabKey(display_, keycode, wanted.modifiers | variant, root_, False, GrabModeAsync, GrabModeSync);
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

void X11Shortcut::release() {
  if (grab_) ungrab(*grab_);
  grab_.reset();
  held_ = false;
}

void X11Shortcut::ungrab(const Grab& grab) {
  XErrorTrap trap(display_);
  for (const unsigned int variant : lock_variants())
    XUngrabKey(display_, grab.keycode, grab.modifiers | variant, root_);
  trap.sync();
}

void X11Shortcut::drain_events() {
  XErrorTrap trap(display_);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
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
    held_ = false;
    if (handler_) handler_(KeyState::Released);
    return;
  }
  // Detectable auto-repeat sends repeats as presses without releases: only the first counts.
  if (!held_) {
    held_ = true;
    if (handler_) handler_(KeyState::Pressed);
  }
  // Thaws the keyboard the press froze; a hold taken by the handler has done so already.
  XAllowEvents(display_, AsyncKeyboard, CurrentTime);
  XFlush(display_);
}

bool X11Shortcut::hold_keyboard() {
  if (!display_ || hold_) return hold_.has_value();
  XErrorTrap trap(display_);
  const int status = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (trap.sync() || status != GrabSuccess) return false;
  hold_.emplace();
  return true;
}

void X11Shortcut::release_keyboard(bool replay) {
  if (!hold_) return;
  XErrorTrap trap(display_);
  XUngrabKeyboard(display_, CurrentTime);
  trap.sync();
  // Keys the server sent before the ungrab still belong to the hold; a shortcut among them is
  // handled once the hold is over.
  const auto shortcut_keys = record_queued_keys();
  const auto recorded = std::move(*hold_);
  hold_.reset();
  if (replay) type_again(keys_to_replay(recorded));
  for (const XEvent& event : shortcut_keys) handle(event);
}

std::vector<XEvent> X11Shortcut::record_queued_keys() {
  std::vector<XEvent> shortcut_keys;
  XEvent event;
  while (XCheckMaskEvent(display_, KeyPressMask | KeyReleaseMask, &event)) {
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
  XErrorTrap trap(display_);
  for (const HeldKey& key : keys) XTestFakeKeyEvent(display_, key.keycode, key.pressed, CurrentTime);
  trap.sync();
}

bool X11Shortcut::owns_current_grab() {
  if (hold_) return true;
  if (!grab_) return false;
  if (held_) return true;
  // The press that activated the grab was sent to us before GTK saw the focus change; once the
  // server has answered a round trip it is in our queue.
  XErrorTrap trap(display_);
  trap.sync();
  XEvent found;
  const auto is_our_press = [](Display*, XEvent* event, XPointer data) -> Bool {
    const auto* self = reinterpret_cast<const Grab*>(data);
    return event->type == KeyPress && event->xkey.keycode == self->keycode;
  };
  Grab grab = *grab_;
  if (!XCheckIfEvent(display_, &found, is_our_press, reinterpret_cast<XPointer>(&grab))) return false;
  XPutBackEvent(display_, &found);
  return true;
}

void X11Shortcut::install_focus_filter() {
  if (focus_filter_installed_ || !gdk_display_get_default()) return;
  gdk_window_add_filter(nullptr, drop_grab_focus_loss, this);
  focus_filter_installed_ = true;
}

}  // namespace kivo::platform::linux_desktop
