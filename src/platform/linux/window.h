// One window of the host: the GTK toplevel, its webview and the bridge state of its page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/host.h"

namespace kivo::platform::linux_desktop {

struct LinuxHost::Window {
  Window(LinuxHost& owner, const WindowSpec& window_spec, WebRuntime& web);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  LinuxHost& host;
  const WindowSpec spec;
  GObjectPtr<WebKitUserContentManager> content;
  GtkWidget* toplevel = nullptr;  // destroyed with the window
  WebKitWebView* view = nullptr;  // owned by the toplevel
  // Counts page loads, so an answer meant for an earlier load of the page is dropped.
  std::uint64_t load = 0;
  std::map<std::int64_t, std::string> subscriptions;  // subscription id -> event name
  std::int64_t next_subscription = 1;
  // How many more times a page whose web process ended is loaded again.
  int reloads_left = 3;
  // Serial numbers on GTK's connection: the first request of the latest showing, and the request the
  // server had handled last when it took the focus from the window.
  unsigned long shown_from = 0;
  unsigned long focus_left_at = 0;
  // What was last asked for, in GTK's logical pixels; the place is unknown until the first move.
  LogicalSize size;
  struct Place {
    int x = 0;
    int y = 0;
  };
  std::optional<Place> place;
};

}  // namespace kivo::platform::linux_desktop
