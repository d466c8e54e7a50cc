// Kivo's own icon, drawn from the page's icon.svg, for the windows and the tray: never the theme's
// keyboard icon, which layout indicators use.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <future>
#include <vector>

#include "platform/context/context.h"
#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {

// The sizes panels and window managers ask for most.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128};

// One square image per size of kIconSizes; empty when the embedded icon cannot be drawn.
std::vector<GObjectPtr<GdkPixbuf>> kivo_icons(const context::AppContext& context);

// The same, drawn on a thread of its own so that the drawing overlaps the opening of the display;
// drawn on the caller's thread when no thread can be had. The image type GTK shares with the drawing is
// registered on the caller's thread before the thread starts.
std::future<std::vector<GObjectPtr<GdkPixbuf>>> draw_kivo_icons_ahead(const context::AppContext& context);

}  // namespace kivo::platform::linux_desktop
