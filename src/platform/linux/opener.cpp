#include <gio/gio.h>

#include "platform/environment.h"
#include "platform/linux/facilities.h"
#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {
namespace {

// The handler runs without the switches this process set for its own libraries: a browser built on
// WebKit would read them too.
GObjectPtr<GAppLaunchContext> session_launch_context() {
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& name : variables_set_for_this_process())
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  return context;
}

// GIO hands the address to the default handler as an argument; no shell is involved.
std::expected<void, std::string> launch_default(const char* uri) {
  GError* raw_error = nullptr;
  const gboolean launched =
      g_app_info_launch_default_for_uri(uri, session_launch_context().get(), &raw_error);
  const GErrorPtr error(raw_error);
  if (!launched) return std::unexpected(error_text(error, "No application can open this."));
  return {};
}

class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    return launch_default(url.c_str());
  }

  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    GError* raw_error = nullptr;
    const GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    if (!uri) return std::unexpected(error_text(error, "The path cannot be opened."));
    return launch_default(uri.get());
  }
};

}  // namespace

std::unique_ptr<Opener> make_opener() { return std::make_unique<GioOpener>(); }

}  // namespace kivo::platform::linux_desktop
