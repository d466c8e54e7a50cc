#include "platform/linux/icon.h"

#include <system_error>

namespace kivo::platform::linux_desktop {
namespace {

GObjectPtr<GdkPixbuf> draw(const std::string& svg, int size) {
  GError* raw = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", &raw));
  GErrorPtr error(raw);
  if (!loader) return nullptr;
  gdk_pixbuf_loader_set_size(loader.get(), size, size);
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!image) return nullptr;
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(image)));
}

}  // namespace

std::vector<GObjectPtr<GdkPixbuf>> kivo_icons(const context::AppContext& context) {
  std::vector<GObjectPtr<GdkPixbuf>> icons;
  const auto svg = context.read_asset("/icon.svg");
  if (!svg) return icons;
  for (const int size : kIconSizes) {
    auto image = draw(*svg, size);
    if (!image) return {};
    icons.push_back(std::move(image));
  }
  return icons;
}

std::future<std::vector<GObjectPtr<GdkPixbuf>>> draw_kivo_icons_ahead(const context::AppContext& context) {
  // GTK's classes name the image type while they initialise, holding GLib's class lock. Registered
  // first by the drawing thread, its interfaces would wait for that lock while GTK waits for the
  // registration, and the start would hang for good; registered here, before the thread, it is not raced.
  g_type_ensure(GDK_TYPE_PIXBUF);
  try {
    return std::async(std::launch::async, [&context] { return kivo_icons(context); });
  } catch (const std::system_error&) {
    std::promise<std::vector<GObjectPtr<GdkPixbuf>>> drawn;
    drawn.set_value(kivo_icons(context));
    return drawn.get_future();
  }
}

}  // namespace kivo::platform::linux_desktop
