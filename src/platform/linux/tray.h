// The tray icon: a StatusNotifierItem of our own on the session bus, with its menu exported as
// com.canonical.dbusmenu, registered with the desktop's StatusNotifierWatcher; a GtkStatusIcon
// (XEmbed) where no watcher runs.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kivo::platform::linux_desktop {

class LinuxTray {
 public:
  LinuxTray();
  ~LinuxTray();
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  // Main thread only. A desktop with no tray host at all is no error.
  std::expected<void, std::string> create(const TraySpec& spec, TrayMenuHandler on_menu,
                                          TrayClickHandler on_click);
  std::expected<void, std::string> set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu);
  std::expected<void, std::string> set_tooltip(const std::string& id, const std::string& tooltip);
  bool has(const std::string& id) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::platform::linux_desktop
