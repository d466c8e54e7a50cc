#include "platform/linux/input_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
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

// A remapped keycode must keep its meaning until the target has translated the key presses that
// use it: the target looks the mapping up only when it handles them.
constexpr auto kRemapSettle = 100ms;
// Clients learn of a changed mapping from an event of their own; a key sent before they have read
// it is translated with the old one.
constexpr auto kRemapNotice = 20ms;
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
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_.get(), &event, &error, &major, &minor);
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
    for (std::size_t i = 0; i < syms.size(); ++i) {
      sent = type_symbol(table, syms[i], remapped) && sent;
      borrowed = std::max(borrowed, remapped.size());
    }
    // Kept until the next text: the target may read the last keys later than any fixed wait.
    borrowed_.assign(table.spare.begin(), table.spare.begin() + static_cast<std::ptrdiff_t>(borrowed));
    borrowed_syms_per_code_ = table.syms_per_code;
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

  // A symbol no key gives borrows a spare keycode for the rest of the text.
  bool type_symbol(const KeyTable& table, KeySym sym, std::map<KeySym, KeyCode>& remapped) {
    if (const auto found = table.keys.find(sym); found != table.keys.end()) return tap(found->second);
    if (const auto found = remapped.find(sym); found != remapped.end())
      return tap(KeyStroke{found->second, {}});
    if (table.spare.empty() || table.syms_per_code == 0) return false;
    if (remapped.size() == table.spare.size()) {
      // Every spare keycode is taken: once the target has read the keys sent with them, they carry
      // the next symbols, overwritten in place so no key is ever without a symbol in between.
      std::this_thread::sleep_for(kRemapSettle);
      remapped.clear();
    }
    const KeyCode code = table.spare[remapped.size()];
    // Every group and level carries the symbol, so the active group and any modifier still give it.
    std::vector<KeySym> all(static_cast<std::size_t>(table.syms_per_code), sym);
    XChangeKeyboardMapping(display_.get(), code, table.syms_per_code, all.data(), 1);
    XSync(display_.get(), False);
    std::this_thread::sleep_for(kRemapNotice);
    remapped.emplace(sym, code);
    return tap(KeyStroke{code, {}});
  }

  // Gives the keycodes the last text borrowed back their empty mapping.
  void release_borrowed() {
    if (borrowed_.empty()) return;
    std::vector<KeySym> none(static_cast<std::size_t>(borrowed_syms_per_code_), NoSymbol);
    for (const KeyCode code : borrowed_)
      XChangeKeyboardMapping(display_.get(), code, borrowed_syms_per_code_, none.data(), 1);
    XSync(display_.get(), False);
    borrowed_.clear();
  }

  std::mutex mutex_;
  XDisplayPtr display_;
  bool xtest_ = false;
  std::vector<KeyCode> borrowed_;
  int borrowed_syms_per_code_ = 0;
};

}  // namespace

std::unique_ptr<Input> make_x11_input() { return std::make_unique<X11Input>(); }

}  // namespace kivo::platform::linux_desktop
