// Kivo's icon drawn ahead on a thread of its own, in a fresh process where GTK has not started yet,
// as at every start of the program. Needs no display.
#include "platform/linux/icon.h"

#include <gtest/gtest.h>

#include <iterator>

#include "commands/commands.h"
#include "platform/context/context.h"

namespace kivo::platform::linux_desktop {
namespace {

// GTK's classes wait for this type's registration while they hold GLib's class lock, and its
// interfaces need that lock: made first on the drawing thread, it hangs the start of the display.
TEST(IconsDrawnAhead, TheImageTypeExistsBeforeTheDrawingThreadRuns) {
  const context::AppContext context = context::build_context(commands::command_names());
  ASSERT_EQ(g_type_from_name("GdkPixbuf"), G_TYPE_INVALID) << "an image was made before the drawing";
  auto drawing = draw_kivo_icons_ahead(context);
  EXPECT_NE(g_type_from_name("GdkPixbuf"), G_TYPE_INVALID);

  const auto icons = drawing.get();
  ASSERT_EQ(icons.size(), std::size(kIconSizes));
  for (std::size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(gdk_pixbuf_get_width(icons[i].get()), kIconSizes[i]);
    EXPECT_EQ(gdk_pixbuf_get_height(icons[i].get()), kIconSizes[i]);
  }
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
