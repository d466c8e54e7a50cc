// Kivo's own icon, drawn from the page's icon.svg, for the windows and the tray: never the theme's
// keyboard icon, which layout indicators use.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "platform/context/context.h"
#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {

// The sizes panels and window managers ask for most.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128};

// One square image per size of kIconSizes; empty when the embedded icon cannot be drawn.
std::vector<GObjectPtr<GdkPixbuf>> kivo_icons(const context::AppContext& context);

}  // namespace kivo::platform::linux_desktop
