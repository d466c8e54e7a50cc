#include "platform/linux/x11_connection.h"

#include <map>
#include <mutex>

// clang-format off
// After the standard headers: Xlibint.h defines min and max macros that would break them.
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
// clang-format on

namespace kivo::platform::linux_desktop {
namespace {

// What we keep about each connection: its innermost trap, whether it carries our hook, and the input
// extension's opcode once asked for.
struct Connections {
  std::mutex mutex;
  std::map<Display*, XErrorTrap*> innermost;
  std::map<Display*, bool> hooked;
  std::map<Display*, int> xi_opcode;
};

Connections& connections() {
  static Connections instance;
  return instance;
}

// Xlib asks each extension's hook before the process-wide handler; true keeps the error from it.
int on_error(Display* display, xError* error, XExtCodes*, int* result) {
  auto& all = connections();
  const std::lock_guard lock(all.mutex);
  const auto found = all.innermost.find(display);
  if (found == all.innermost.end()) return False;
  found->second->record(error->errorCode);
  *result = 0;
  return True;
}

// A connection opened later may get the same address.
int on_close(Display* display, XExtCodes*) {
  auto& all = connections();
  const std::lock_guard lock(all.mutex);
  all.hooked.erase(display);
  all.xi_opcode.erase(display);
  return 0;
}

// With `all.mutex` held.
void hook(Connections& all, Display* display) {
  if (all.hooked[display]) return;
  XExtCodes* codes = XAddExtension(display);
  XESetError(display, codes->extension, on_error);
  XESetCloseDisplay(display, codes->extension, on_close);
  all.hooked[display] = true;
}

// The input extension's opcode on `display`, -1 without it; asked of the server once per connection.
int xi_opcode(Display* display) {
  auto& all = connections();
  {
    const std::lock_guard lock(all.mutex);
    if (const auto known = all.xi_opcode.find(display); known != all.xi_opcode.end()) return known->second;
  }
  // Asked outside the lock: an error that comes in while the reply is awaited goes to our hook, which
  // takes it.
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error)) opcode = -1;
  const std::lock_guard lock(all.mutex);
  hook(all, display);
  all.xi_opcode[display] = opcode;
  return opcode;
}

// Whether a request was sent after the last one the server is known to have handled. After a request
// that waited for its reply every error of those before it has come in already, and another round
// trip would only cost time: several of them on the shortcut's path while the server is busy.
bool requests_unanswered(Display* display) {
  return LastKnownRequestProcessed(display) + 1 != NextRequest(display);
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(nullptr) {
  auto& all = connections();
  const std::lock_guard lock(all.mutex);
  hook(all, display_);
  auto& innermost = all.innermost[display_];
  outer_ = innermost;
  innermost = this;
}

XErrorTrap::~XErrorTrap() {
  // Errors of requests still in flight belong to this trap, not to whoever comes next.
  if (requests_unanswered(display_)) XSync(display_, False);
  auto& all = connections();
  const std::lock_guard lock(all.mutex);
  if (outer_)
    all.innermost[display_] = outer_;
  else
    all.innermost.erase(display_);
}

std::optional<unsigned char> XErrorTrap::sync() {
  if (requests_unanswered(display_)) XSync(display_, False);
  return first_error_;
}

void XErrorTrap::record(unsigned char error_code) {
  if (!first_error_) first_error_ = error_code;
}

std::vector<unsigned long> read_property_items(Display* display, Window window, const char* property,
                                               Atom type, long max_items) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, max_items, False, type,
                         &actual, &format, &count, &remaining, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

namespace {

// The process id it tells is kept in `found`, which then needs no second reading.
bool tells_its_owner(Display* display, Window window, FocusedWindow& found) {
  if (const auto pid = read_property_items(display, window, "_NET_WM_PID", XA_CARDINAL, 1); !pid.empty()) {
    found.process_id = static_cast<std::uint32_t>(pid.front());
    return true;
  }
  XClassHint hint{nullptr, nullptr};
  if (!XGetClassHint(display, window, &hint)) return false;
  const bool named = hint.res_class && *hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return named;
}

// The input focus is often a child of the window a program made; the nearest ancestor that says
// who owns it stands for it.
void find_owning_ancestor(Display* display, Window window, Window root, FocusedWindow& found) {
  while (!tells_its_owner(display, window, found)) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    window = parent;
  }
  found.window = window;
}

}  // namespace

// Keys go to the X input focus. While it names no window (it reverts there when the focused window
// hides, until the window manager picks the next one) the window manager's property still names the
// window it left or the one it is about to focus: keys typed then would reach neither.
FocusedWindow focused_window_and_process(Display* display) {
  const Window root = DefaultRootWindow(display);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  FocusedWindow found;
  if (focus == None || focus == PointerRoot || focus == root) return found;
  find_owning_ancestor(display, focus, root, found);
  return found;
}

Window focused_window(Display* display) { return focused_window_and_process(display).window; }

const void* xinput_event(const XEvent& event, int evtype) {
  if (event.type != GenericEvent || event.xcookie.evtype != evtype || !event.xcookie.data) return nullptr;
  // The filters see every event of GTK's connection: a round trip for each would stall its reading.
  return event.xcookie.extension == xi_opcode(event.xcookie.display) ? event.xcookie.data : nullptr;
}

}  // namespace kivo::platform::linux_desktop
