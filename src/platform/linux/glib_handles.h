// Owning handles for GLib values, so every reference and error is released on every path.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace kivo::platform::linux_desktop {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// The message of an error set by a GLib call, or `fallback` when the call set none.
inline std::string error_text(const GErrorPtr& error, const std::string& fallback) {
  return error && error->message ? std::string(error->message) : fallback;
}

}  // namespace kivo::platform::linux_desktop
