// Helper of the launcher's desktop tests, one role per run:
//   launcher_probe window TITLE   shows a plain window of another program and waits
//   launcher_probe capture        prints the foreground window as the launcher would capture it
//   launcher_probe grab COMBO     grabs the shortcut and prints "grabbed", or "refused: <error>",
//                                 then one line per "pressed" / "released" until killed
//   launcher_probe stall COMBO    grabs the shortcut and prints "grabbed"; at the first press it
//                                 holds the keyboard as the launcher does, prints "stalled" and
//                                 never runs its main loop again
//   launcher_probe repeats        prints "ready", then "repeat <key name>" for each key repeat the
//                                 server sends; it sees the keyboard's own device, which a grab
//                                 of the core keyboard does not take away
//   launcher_probe watcher        a StatusNotifierWatcher that prints "registered <service>"
//   launcher_probe credentials    writes, reads and removes a secret in the credential store and
//                                 prints each outcome, or the store's error
//   launcher_probe handover SOCKET LINE
//                                 sends LINE to a running instance's socket as a later launch
//                                 would, and prints the answer, or "closed" when there is none
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher.h"
#include "launcher/shortcut.h"
#include "platform/linux/desktop_x11.h"
#include "platform/linux/facilities.h"

namespace {

using kivo::platform::KeyState;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int show_window(const char* title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), gtk_entry_new());
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int capture() {
  const auto desktop = kivo::platform::linux_desktop::make_x11_desktop();
  const auto window = desktop->foreground_window();
  if (!window) {
    say("no foreground window");
    return 0;
  }
  say("program=" + kivo::launcher::program_name_from_path(window->executable_path.value_or("")));
  say("class=" + window->window_class);
  say("pid=" + std::to_string(window->process_id));
  say("thread=" + std::string(window->thread_id != 0 ? "nonzero" : "zero"));
  return 0;
}

int grab(const char* text) {
  const auto desktop = kivo::platform::linux_desktop::make_x11_desktop();
  const auto combo = kivo::launcher::parse_shortcut(text);
  if (!combo) {
    say("invalid: " + combo.error());
    return 2;
  }
  desktop->set_shortcut_handler(
      [](KeyState state) { say(state == KeyState::Pressed ? "pressed" : "released"); });
  const auto grabbed = desktop->grab_shortcut(*combo);
  say(grabbed ? std::string("grabbed") : "refused: " + grabbed.error());
  gtk_main();
  return 0;
}

// The main loop stops for good inside the handler, as a hung program's would.
int stall(const char* text) {
  const auto desktop = kivo::platform::linux_desktop::make_x11_desktop();
  const auto combo = kivo::launcher::parse_shortcut(text);
  if (!combo) return 2;
  desktop->set_shortcut_handler([&desktop](KeyState state) {
    if (state != KeyState::Pressed) return;
    say(desktop->hold_keyboard() ? "stalled" : "stalled without a hold");
    for (;;) pause();
  });
  const auto grabbed = desktop->grab_shortcut(*combo);
  say(grabbed ? std::string("grabbed") : "refused: " + grabbed.error());
  gtk_main();
  return 0;
}

int repeats() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_KeyPress);
  XIEventMask mask{XIAllDevices, sizeof bits, bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  say("ready");
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != GenericEvent || !XGetEventData(display, &event.xcookie)) continue;
    const auto* key = static_cast<const XIDeviceEvent*>(event.xcookie.data);
    if (event.xcookie.evtype == XI_KeyPress && (key->flags & XIKeyRepeat)) {
      const char* name =
          XKeysymToString(XkbKeycodeToKeysym(display, static_cast<KeyCode>(key->detail), 0, 0));
      say(std::string("repeat ") + (name ? name : "?"));
    }
    XFreeEventData(display, &event.xcookie);
  }
}

void on_watcher_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    say(std::string("registered ") + service);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

int watcher() {
  constexpr const char* kXml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface></node>)xml";
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!info || !bus) return 1;
  static const GDBusInterfaceVTable vtable{on_watcher_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { say("watching"); }, nullptr, nullptr, nullptr);
  gtk_main();
  return 0;
}

}  // namespace

// Needs no display either: only the session bus.
int credentials() {
  const auto store = kivo::platform::linux_desktop::make_credential_store("app.kivo.desktop.test");
  const auto written = store->write("app.kivo.desktop.test", "probe", "secret");
  say(written ? "written" : "write: " + written.error());
  const auto read = store->read("app.kivo.desktop.test", "probe");
  say(!read ? "read: " + read.error() : read->has_value() ? "read: " + **read : "read: none");
  const auto removed = store->remove("app.kivo.desktop.test", "probe");
  say(removed ? "removed" : "remove: " + removed.error());
  return 0;
}

// Needs no display, so that another user can run it too.
int hand_over(const std::string& path, const std::string& line) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return 2;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0 ||
      connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    std::perror("connect");
    return 1;
  }
  const timeval timeout{10, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  const std::string message = line + "\n";
  if (send(connection, message.data(), message.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(message.size())) {
    say("closed");
    return 0;
  }
  char answer[64];
  const ssize_t received = recv(connection, answer, sizeof(answer), 0);
  close(connection);
  const std::string text =
      received > 0 ? std::string(answer, static_cast<std::size_t>(received)) : std::string();
  say(text.empty() ? "closed" : text.substr(0, text.find('\n')));
  return 0;
}

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "handover" && argc > 3) return hand_over(argv[2], argv[3]);
  if (role == "credentials") return credentials();
  gtk_init(&argc, &argv);
  if (role == "window" && argc > 2) return show_window(argv[2]);
  if (role == "capture") return capture();
  if (role == "grab" && argc > 2) return grab(argv[2]);
  if (role == "stall" && argc > 2) return stall(argv[2]);
  if (role == "repeats") return repeats();
  if (role == "watcher") return watcher();
  std::fprintf(
      stderr,
      "usage: launcher_probe window TITLE | capture | grab COMBO | stall COMBO | repeats | watcher | "
      "credentials | "
      "handover "
      "SOCKET LINE\n");
  return 2;
}
