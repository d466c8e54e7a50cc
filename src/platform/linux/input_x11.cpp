#include "platform/linux/input_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/key_names_x11.h"
#include "platform/linux/x11_connection.h"

namespace kivo::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A borrowed keycode must keep its symbol until the target has translated the keys sent with it:
// the notify of a change only marks a client's copy of the mapping stale, and the client fetches the
// mapping as it is when it next needs it (GDK when it translates the key, Xlib at the next lookup, Xt
// as it handles the notify), so a change made before then is what it reads. A window that answers
// pings tells when it has handled the keys; any other is given this long, which nothing confirms.
constexpr auto kUnansweredRead = 100ms;
// A busy window still answers a ping; one that has stopped never does.
constexpr auto kPingAnswer = 2s;
// Our own notify of a change arrives before the reply that ends the change's sync; the bound only
// keeps a server that sends none from stalling the text.
constexpr auto kOwnNotice = 500ms;
constexpr int kTransientDepth = 16;

// Each maximal invalid subsequence becomes one U+FFFD, as everywhere else in the program.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

KeySym keysym_for(char32_t c) {
  if (c == U'\n' || c == U'\r') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return c;  // Latin-1 keysyms are the code points
  return 0x01000000 | c;
}

// A key with the modifier keys to hold for it.
struct KeyStroke {
  KeyCode code = 0;
  std::vector<KeyCode> modifiers;
};

// What typing one text needs of the keyboard: which key gives each symbol in the active group,
// and the keycodes free to carry the symbols that none gives.
struct KeyTable {
  int group = 0;
  unsigned locked_mods = 0;
  std::map<KeySym, KeyStroke> keys;
  std::vector<KeyCode> spare;
  int syms_per_code = 0;
};

// Releases a locked Caps Lock for its lifetime and locks it again afterwards, so the user's
// keyboard is left as it was.
class LockNeutraliser {
 public:
  LockNeutraliser(Display* display, unsigned locked_mods)
      : display_(display), was_locked_((locked_mods & LockMask) != 0) {
    if (was_locked_) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
  }
  ~LockNeutraliser() {
    if (!was_locked_) return;
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
    XSync(display_, False);
  }
  LockNeutraliser(const LockNeutraliser&) = delete;
  LockNeutraliser& operator=(const LockNeutraliser&) = delete;

 private:
  Display* display_;
  bool was_locked_;
};

class X11Input final : public Input {
 public:
  X11Input() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    Display* display = display_.get();
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display, &event, &error, &major, &minor);
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &xkb_event_, &error, &major, &minor))
      XkbSelectEventDetails(display, XkbUseCoreKbd, XkbMapNotify, XkbKeySymsMask, XkbKeySymsMask);
    wm_protocols_ = atom("WM_PROTOCOLS");
    net_wm_ping_ = atom("_NET_WM_PING");
  }
  ~X11Input() override {
    std::lock_guard lock(mutex_);
    if (display_) release_borrowed();
  }

  bool window_exists(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    XWindowAttributes attributes;
    return display_ && window != 0 && XGetWindowAttributes(display_.get(), window, &attributes) != 0;
  }

  // X11 does not isolate input: XTest keys reach every client of the display, root's included, and
  // _NET_WM_PID names no process of this host for sandboxed or remote clients anyway.
  bool has_higher_rights(std::uint32_t) override { return false; }

  bool is_minimized(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    if (!display_) return false;
    const auto state = longs(window, "WM_STATE", atom("WM_STATE"));
    if (!state.empty() && state[0] == IconicState) return true;
    for (const auto entry : longs(window, "_NET_WM_STATE", XA_ATOM))
      if (entry == atom("_NET_WM_STATE_HIDDEN")) return true;
    return false;
  }

  void restore(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    if (!display_) return;
    // Mapping an iconic window is how a client asks for it back.
    XMapWindow(display_.get(), window);
    XSync(display_.get(), False);
  }

  bool activate(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    if (!display_) return false;
    Display* display = display_.get();
    const Window root = DefaultRootWindow(display);
    if (longs(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) {
      XRaiseWindow(display, window);
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
      XSync(display, False);
      return true;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // as a pager would: the user chose this window
    event.xclient.data.l[1] = CurrentTime;
    const Status sent =
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    return sent != 0;
  }

  std::optional<std::uint64_t> focused_window() override {
    std::lock_guard lock(mutex_);
    if (!display_) return std::nullopt;
    const Window focus = linux_desktop::focused_window(display_.get());
    if (focus == 0) return std::nullopt;
    return focus;
  }

  std::uint64_t root_owner(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    if (!display_) return window;
    for (int depth = 0; depth < kTransientDepth; ++depth) {
      Window owner = 0;
      if (!XGetTransientForHint(display_.get(), window, &owner) || owner == 0 || owner == window) break;
      window = owner;
    }
    return window;
  }

  std::uint8_t held_modifiers() override {
    std::lock_guard lock(mutex_);
    if (!display_) return 0;
    const Keymap keys(display_.get());
    const auto down = [&](KeySym sym) { return keys.down(XKeysymToKeycode(display_.get(), sym)); };
    std::uint8_t held = 0;
    if (down(XK_Control_L) || down(XK_Control_R)) held |= kCtrl;
    if (down(XK_Alt_L) || down(XK_Alt_R) || down(XK_Meta_L) || down(XK_Meta_R)) held |= kAlt;
    if (down(XK_Shift_L) || down(XK_Shift_R)) held |= kShift;
    if (down(XK_Super_L) || down(XK_Super_R)) held |= kSuper;
    return held;
  }

  std::expected<void, std::string> type_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (auto ready = check_ready(); !ready) return ready;
    const auto characters = decode_utf8(text);
    release_borrowed();
    const Window target = linux_desktop::focused_window(display_.get());
    KeyTable table = read_key_table();
    // Caps Lock would turn the letters' case; the keys are chosen for the state without it.
    const LockNeutraliser unlocked(display_.get(), table.locked_mods);
    std::vector<KeySym> syms;
    for (std::size_t i = 0; i < characters.size(); ++i) {
      // A Windows line break is one Enter, not two.
      if (characters[i] == U'\r' && i + 1 < characters.size() && characters[i + 1] == U'\n') continue;
      syms.push_back(keysym_for(characters[i]));
    }
    std::map<KeySym, KeyCode> remapped;
    std::size_t borrowed = 0;
    bool sent = true;
    Clock::time_point last_borrowed_key;
    std::expected<bool, std::string> typed = true;
    for (std::size_t i = 0; i < syms.size() && typed; ++i) {
      typed = type_symbol(table, syms[i], target, remapped, last_borrowed_key);
      sent = typed.value_or(false) && sent;
      borrowed = std::max(borrowed, remapped.size());
    }
    borrowed_ = Borrowed{std::vector<KeyCode>(table.spare.begin(),
                                              table.spare.begin() + static_cast<std::ptrdiff_t>(borrowed)),
                         table.syms_per_code, target, last_borrowed_key};
    // Given back as soon as the target says it has read the keys; else kept until the next text.
    if (!borrowed_.codes.empty() && answered_ping(target)) restore_borrowed();
    if (!typed) return std::unexpected(typed.error());
    if (!sent) return std::unexpected("not all input events were sent");
    return {};
  }

  std::expected<void, std::string> send_chord(const KeyCombo& combo) override {
    std::lock_guard lock(mutex_);
    if (auto ready = check_ready(); !ready) return ready;
    std::vector<KeyCode> codes;
    for (const auto& [bit, sym] : std::to_array<std::pair<Modifier, KeySym>>(
             {{kCtrl, XK_Control_L}, {kShift, XK_Shift_L}, {kAlt, XK_Alt_L}, {kSuper, XK_Super_L}})) {
      if (combo.modifiers & bit) codes.push_back(XKeysymToKeycode(display_.get(), sym));
    }
    if (!combo.key.empty()) codes.push_back(XKeysymToKeycode(display_.get(), keysym_for_key_name(combo.key)));
    if (std::ranges::find(codes, 0) != codes.end())
      return std::unexpected("the keyboard has no key for " + combo.key);
    bool sent = true;
    for (const auto code : codes) sent = XTestFakeKeyEvent(display_.get(), code, True, CurrentTime) && sent;
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
      sent = XTestFakeKeyEvent(display_.get(), *code, False, CurrentTime) && sent;
    XSync(display_.get(), False);
    if (!sent) return std::unexpected("not all input events were sent");
    return {};
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_.get(), name, False); }

  std::vector<unsigned long> longs(Window window, const char* property, Atom type) {
    return read_property_items(display_.get(), window, property, type, 64);
  }

  std::expected<void, std::string> check_ready() {
    if (!display_) return std::unexpected("there is no display");
    if (!xtest_) return std::unexpected("the display has no XTEST extension");
    return {};
  }

  // Reads the keyboard as the server has it now: a layout may have been switched since the last text.
  KeyTable read_key_table() {
    KeyTable table;
    XkbStateRec state{};
    XkbGetState(display_.get(), XkbUseCoreKbd, &state);
    table.group = state.group;
    table.locked_mods = state.locked_mods;
    const XkbDescPtr xkb = XkbGetMap(display_.get(), XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) return table;
    // The modifier keys the keys' levels may need, each by the real modifiers it sets.
    std::vector<std::pair<KeyCode, unsigned>> level_keys;
    for (const KeySym sym : {XK_Shift_L, XK_ISO_Level3_Shift}) {
      if (const auto code = code_for_modifier(xkb, sym, table.group)) level_keys.push_back(*code);
    }
    // Every combination of them, fewest first, so a key is pressed with as little as it needs.
    std::vector<std::vector<std::pair<KeyCode, unsigned>>> combinations = {{}};
    for (const auto& key : level_keys) {
      const auto count = combinations.size();
      for (std::size_t i = 0; i < count; ++i) {
        auto with = combinations[i];
        with.push_back(key);
        combinations.push_back(std::move(with));
      }
    }
    std::ranges::stable_sort(combinations, {}, [](const auto& keys) { return keys.size(); });
    // The modifiers that stay locked while typing: Num Lock counts, Caps Lock is released.
    const unsigned kept = table.locked_mods & ~static_cast<unsigned>(LockMask);
    for (const auto& combination : combinations) {
      unsigned mods = kept;
      std::vector<KeyCode> modifiers;
      for (const auto& [code, mask] : combination) {
        mods |= mask;
        modifiers.push_back(code);
      }
      for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        if (xkb->map->modmap[code] != 0) continue;  // a modifier key would change the state, not type
        unsigned consumed = 0;
        KeySym sym = NoSymbol;
        if (!XkbTranslateKeyCode(xkb, static_cast<KeyCode>(code), XkbBuildCoreState(mods, table.group),
                                 &consumed, &sym) ||
            sym == NoSymbol)
          continue;
        table.keys.try_emplace(sym, KeyStroke{static_cast<KeyCode>(code), modifiers});
      }
    }
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      if (XkbKeyNumGroups(xkb, code) == 0 && xkb->map->modmap[code] == 0)
        table.spare.push_back(static_cast<KeyCode>(code));
    }
    XkbFreeKeyboard(xkb, 0, True);
    int min = 0, max = 0, per_code = 0;
    XDisplayKeycodes(display_.get(), &min, &max);
    if (KeySym* map =
            XGetKeyboardMapping(display_.get(), static_cast<KeyCode>(min), max - min + 1, &per_code)) {
      XFree(map);
      table.syms_per_code = per_code;
    }
    return table;
  }

  // The key that gives `sym` on the first level of the active group, with the modifiers it sets.
  static std::optional<std::pair<KeyCode, unsigned>> code_for_modifier(XkbDescPtr xkb, KeySym sym,
                                                                       int group) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      if (xkb->map->modmap[code] == 0) continue;
      unsigned consumed = 0;
      KeySym found = NoSymbol;
      if (XkbTranslateKeyCode(xkb, static_cast<KeyCode>(code), XkbBuildCoreState(0, group), &consumed,
                              &found) &&
          found == sym)
        return std::pair{static_cast<KeyCode>(code), static_cast<unsigned>(xkb->map->modmap[code])};
    }
    return std::nullopt;
  }

  bool tap(const KeyStroke& press) {
    bool sent = true;
    for (const KeyCode modifier : press.modifiers)
      sent = XTestFakeKeyEvent(display_.get(), modifier, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(display_.get(), press.code, True, CurrentTime) && sent;
    sent = XTestFakeKeyEvent(display_.get(), press.code, False, CurrentTime) && sent;
    for (auto modifier = press.modifiers.rbegin(); modifier != press.modifiers.rend(); ++modifier)
      sent = XTestFakeKeyEvent(display_.get(), *modifier, False, CurrentTime) && sent;
    XSync(display_.get(), False);
    return sent;
  }

  // A symbol no key gives borrows a spare keycode for the rest of the text. False when a key event
  // could not be sent; an error when the keyboard mapping could not be changed.
  std::expected<bool, std::string> type_symbol(const KeyTable& table, KeySym sym, Window target,
                                               std::map<KeySym, KeyCode>& remapped,
                                               Clock::time_point& last_borrowed_key) {
    if (const auto found = table.keys.find(sym); found != table.keys.end()) return tap(found->second);
    if (const auto found = remapped.find(sym); found != remapped.end()) {
      last_borrowed_key = Clock::now();
      return tap(KeyStroke{found->second, {}});
    }
    if (table.spare.empty() || table.syms_per_code == 0) return false;
    if (remapped.size() == table.spare.size()) {
      // Every spare keycode is taken: once the target has read the keys sent with them, they carry
      // the next symbols, overwritten in place so no key is ever without a symbol in between.
      await_read(target, last_borrowed_key);
      remapped.clear();
    }
    const KeyCode code = table.spare[remapped.size()];
    // Every group and level carries the symbol, so the active group and any modifier still give it.
    std::vector<KeySym> all(static_cast<std::size_t>(table.syms_per_code), sym);
    if (!change_mapping(code, all)) return std::unexpected("the keyboard mapping could not be changed");
    remapped.emplace(sym, code);
    last_borrowed_key = Clock::now();
    return tap(KeyStroke{code, {}});
  }

  // Gives `code` the symbols and returns once the change is in effect for every client. The server
  // changes the mapping and queues its notify to every client while it handles the request, before
  // it handles our next one: the key we send next reaches each client after that client's notify, so
  // the client knows its copy of the mapping is stale before it reads the key. Our own notify,
  // queued the same way, shows the change was made and announced.
  bool change_mapping(KeyCode code, std::vector<KeySym>& syms) {
    Display* display = display_.get();
    const unsigned long serial = NextRequest(display);
    {
      XErrorTrap trap(display);
      XChangeKeyboardMapping(display, code, static_cast<int>(syms.size()), syms.data(), 1);
      if (trap.sync()) return false;
    }
    return next_event(
        [&](const XEvent& event) {
          if (event.type != xkb_event_ || event.xany.serial < serial) return false;
          const auto& notify = reinterpret_cast<const XkbEvent&>(event).map;
          return notify.xkb_type == XkbMapNotify && (notify.changed & XkbKeySymsMask) &&
                 code >= notify.first_key_sym && code < notify.first_key_sym + notify.num_key_syms;
        },
        Clock::now() + kOwnNotice);
  }

  // Waits until `target` has translated the keys sent so far: its answer to a ping, or for a window
  // that gives none, the unconfirmed time since the last key that used a borrowed keycode.
  void await_read(Window target, Clock::time_point last_borrowed_key) {
    if (answered_ping(target)) return;
    const auto left = last_borrowed_key + kUnansweredRead - Clock::now();
    if (left > Clock::duration::zero()) std::this_thread::sleep_for(left);
  }

  // Whether `window`'s client has handled every event sent to it before now. A client answers the
  // window manager's ping (_NET_WM_PING) as it handles its events, in order, so its answer comes
  // after it has translated the keys sent before the ping; the answer goes to the root window, where
  // we listen for it only meanwhile. False for a window that does not answer pings or not in time.
  bool answered_ping(Window window) {
    if (window == 0 || !lists_ping(window)) return false;
    Display* display = display_.get();
    const Window root = DefaultRootWindow(display);
    const long token = ++ping_token_;
    XErrorTrap trap(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = wm_protocols_;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(net_wm_ping_);
    ping.xclient.data.l[1] = token;  // where a window manager puts a timestamp; the answer echoes it
    ping.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &ping);
    const auto is_answer = [&](const XEvent& event) {
      const auto& message = event.xclient;
      return event.type == ClientMessage && message.message_type == wm_protocols_ && message.format == 32 &&
             message.data.l[0] == ping.xclient.data.l[0] && message.data.l[1] == token &&
             message.data.l[2] == ping.xclient.data.l[2];
    };
    const bool answered = !trap.sync() && next_event(is_answer, Clock::now() + kPingAnswer);
    XSelectInput(display, root, NoEventMask);
    return answered;
  }

  bool lists_ping(Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    XErrorTrap trap(display_.get());
    const bool read = XGetWMProtocols(display_.get(), window, &protocols, &count) != 0;
    const bool listed = read && std::find(protocols, protocols + count, net_wm_ping_) != protocols + count;
    if (protocols) XFree(protocols);
    return listed && !trap.sync();
  }

  // Reads events until one matches or the deadline passes. Nothing else on this connection waits
  // for events, so the others are dropped.
  template <class Match>
  bool next_event(Match match, Clock::time_point deadline) {
    Display* display = display_.get();
    XEvent event;
    for (;;) {
      while (XPending(display) > 0) {
        XNextEvent(display, &event);
        if (match(event)) return true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd readable{ConnectionNumber(display), POLLIN, 0};
      poll(&readable, 1, static_cast<int>(left));
    }
  }

  // Gives the keycodes the last text borrowed back their empty mapping, once the window they were
  // typed into has read the keys sent with them.
  void release_borrowed() {
    if (borrowed_.codes.empty()) return;
    await_read(borrowed_.window, borrowed_.last_key);
    restore_borrowed();
  }

  void restore_borrowed() {
    std::vector<KeySym> none(static_cast<std::size_t>(borrowed_.syms_per_code), NoSymbol);
    XErrorTrap trap(display_.get());
    for (const KeyCode code : borrowed_.codes)
      XChangeKeyboardMapping(display_.get(), code, borrowed_.syms_per_code, none.data(), 1);
    (void)trap.sync();
    borrowed_ = {};
  }

  // The spare keycodes a text left carrying symbols, and where and when they were last typed.
  struct Borrowed {
    std::vector<KeyCode> codes;
    int syms_per_code = 0;
    Window window = 0;
    Clock::time_point last_key;
  };

  std::mutex mutex_;
  XDisplayPtr display_;
  bool xtest_ = false;
  int xkb_event_ = -1;
  Atom wm_protocols_ = None;
  Atom net_wm_ping_ = None;
  long ping_token_ = 0;
  Borrowed borrowed_;
};

}  // namespace

std::unique_ptr<Input> make_x11_input() { return std::make_unique<X11Input>(); }

}  // namespace kivo::platform::linux_desktop
