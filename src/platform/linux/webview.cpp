#include "platform/linux/webview.h"

#include "platform/linux/bridge_script.h"
#include "platform/linux/scheme.h"

namespace kivo::platform::linux_desktop {
namespace {

// Only the embedded page may be shown: other addresses and new windows are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_own_page(uri)) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

}  // namespace

WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is a small local document: no GPU compositing, media, WebGL or page cache to pay for.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  return settings;
}

std::string page_address(const std::string& page) { return std::string(kPageOrigin) + page; }

bool is_own_page(std::string_view uri) { return uri.starts_with(kPageOrigin); }

WebRuntime::WebRuntime(const context::AppContext& context)
    : web_context_(webkit_web_context_new()),
      settings_(page_settings()),
      bridge_script_(webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)) {
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(web_context_.get(), context);
}

WebKitWebView* WebRuntime::create_view(WebKitUserContentManager* content) {
  webkit_user_content_manager_add_script(content, bridge_script_.get());
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  gpointer view = first_view_
                      ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_.get(), "settings",
                                     settings_.get(), "user-content-manager", content, nullptr)
                      : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "settings",
                                     settings_.get(), "user-content-manager", content, nullptr);
  if (!first_view_) first_view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(refuse_context_menu), nullptr);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace kivo::platform::linux_desktop
