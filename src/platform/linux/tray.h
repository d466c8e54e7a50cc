// The tray icon: a StatusNotifierItem of our own on the session bus, with its menu exported as
// com.canonical.dbusmenu, registered with the desktop's StatusNotifierWatcher whenever one appears;
// a GtkStatusIcon (XEmbed) while none runs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {

class LinuxTray {
 public:
  LinuxTray();
  ~LinuxTray();
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  // Main thread only. A desktop with no tray host at all is no error.
  // `icons` are the images of the icon, smallest first.
  std::expected<void, std::string> create(const TraySpec& spec, TrayMenuHandler on_menu,
                                          TrayClickHandler on_click,
                                          std::vector<GObjectPtr<GdkPixbuf>> icons);
  std::expected<void, std::string> set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu);
  std::expected<void, std::string> set_tooltip(const std::string& id, const std::string& tooltip);
  bool has(const std::string& id) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::platform::linux_desktop
