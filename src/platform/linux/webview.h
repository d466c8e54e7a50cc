// The WebKit side shared by every window: one web context serving the embedded page on the
// kivo://localhost/ scheme, and webviews locked to that origin with the bridge script injected.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {

inline constexpr std::string_view kPageOrigin = "kivo://localhost/";
// The name of the script message handler the bridge script posts to.
inline constexpr const char* kMessageHandler = "kivo";

// The settings every window's webview runs with; the caller owns the reference.
WebKitSettings* page_settings();

// Tells WebKit through its documented switches what page_settings tells each view, that no page is
// ever composited on the GPU, so that it skips its GPU checks at start-up. Each switch is set only
// where the user has not set it, and none when the user sets WEBKIT_FORCE_COMPOSITING_MODE. Only
// before any thread starts.
void set_web_engine_switches();

std::string page_address(const std::string& page);
bool is_own_page(std::string_view uri);

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

class WebRuntime {
 public:
  explicit WebRuntime(const context::AppContext& context);
  ~WebRuntime();
  WebRuntime(const WebRuntime&) = delete;
  WebRuntime& operator=(const WebRuntime&) = delete;

  // A new webview with its own content manager, which carries the bridge script and the message
  // handler. Views after the first share its web process.
  WebKitWebView* create_view(WebKitUserContentManager* content);

 private:
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  std::unique_ptr<WebKitUserScript, UserScriptUnref> bridge_script_;
  GObjectPtr<WebKitWebView> first_view_;
  guint key_snooper_ = 0;
};

}  // namespace kivo::platform::linux_desktop
