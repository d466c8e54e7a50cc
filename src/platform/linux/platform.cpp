/*
 * Builds the Linux Platform by creating one implementation per facility. The host is made first
 * because single-instance handling takes it and the desktop posts its main-thread work through it.
 * Identity values from the context name the facilities that need one.
 */
#include "platform/platform.h"

#include "platform/linux/clipboard_gtk.h"
#include "platform/linux/desktop_x11.h"
#include "platform/linux/facilities.h"
#include "platform/linux/host.h"
#include "platform/linux/input_x11.h"
#include "platform/linux/proxy_gio.h"
#include "platform/linux/webview.h"
#include "platform/posix/system.h"

namespace kivo::platform {

void prepare_process_environment() { linux_desktop::set_web_engine_switches(); }

Platform make_desktop_platform(const context::AppContext& context) {
  using namespace linux_desktop;
  Platform platform;
  platform.host = std::make_unique<LinuxHost>(context);
  platform.single_instance = make_single_instance(*platform.host, context.identity.identifier);
  platform.launch_at_login = make_launch_at_login(context.identity.identifier, context.identity.product_name);
  platform.opener = make_opener();
  platform.credentials = make_credential_store(context.identity.identifier);
  platform.folders = make_known_folders();
  platform.system = posix::make_system();
  // The lambda holds the host's raw pointer, so the host has to stay alive for as long as the
  // desktop posts work.
  platform.desktop = make_x11_desktop(
      [host = platform.host.get()](std::function<void()> work) { host->post_to_main(std::move(work)); });
  platform.input = make_x11_input();
  platform.clipboard = make_gtk_clipboard();
  platform.proxy = make_gio_proxy_resolver();
  return platform;
}

}  // namespace kivo::platform
