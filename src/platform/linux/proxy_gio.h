// GIO's default proxy resolver (glib-networking: GNOME's settings, or libproxy for KDE's settings and
// the environment), asked afresh for every request so a changed setting applies at once.
#pragma once

#include <memory>

#include "platform/proxy.h"

namespace kivo::platform::linux_desktop {

std::unique_ptr<ProxyResolver> make_gio_proxy_resolver();

}  // namespace kivo::platform::linux_desktop
