#include "platform/linux/webview.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>

#include "platform/environment.h"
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

// WebKit hands GTK every key press its page left unhandled a second time, having told the view to
// let the next press it gets pass (on GTK 3 that is one flag). GTK drops a key press for a window no
// longer viewable: a press answered after its window hid (the Alt of the shortcut that hides the
// launcher, while the page is busy) left the flag standing, and the first key of the next showing
// never reached the page. Such a press goes to its view directly, which takes the flag back.
struct KeyPress {
  guint32 time = 0;
  guint16 keycode = 0;
  guint keyval = 0;
  bool operator==(const KeyPress&) const = default;
};

// Most presses are the page's and never come back; the oldest are forgotten.
constexpr std::size_t kPressesRemembered = 32;

KeyPress key_press_of(const GdkEventKey& event) { return {event.time, event.hardware_keycode, event.keyval}; }

// The presses the view has passed to its page and not had back, oldest first.
std::deque<KeyPress>& presses_passed(WebKitWebView* view) {
  static const GQuark quark = g_quark_from_static_string("kivo-presses-passed");
  auto* presses = static_cast<std::deque<KeyPress>*>(g_object_get_qdata(G_OBJECT(view), quark));
  if (!presses) {
    presses = new std::deque<KeyPress>;
    g_object_set_qdata_full(G_OBJECT(view), quark, presses,
                            [](gpointer data) { delete static_cast<std::deque<KeyPress>*>(data); });
  }
  return *presses;
}

// Runs before the view's own handler: a press it has had before is one WebKit hands back.
gboolean note_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  auto& passed = presses_passed(WEBKIT_WEB_VIEW(view));
  const KeyPress press = key_press_of(*event);
  if (const auto found = std::ranges::find(passed, press); found != passed.end()) {
    passed.erase(found);
    return FALSE;
  }
  passed.push_back(press);
  if (passed.size() > kPressesRemembered) passed.pop_front();
  return FALSE;
}

// A key snooper is the one hook GTK 3 runs before it drops a press for a window that is not viewable.
gint hand_back_to_hidden_view(GtkWidget* grab_widget, GdkEventKey* event, gpointer) {
  if (event->type != GDK_KEY_PRESS || !event->window || gdk_window_is_viewable(event->window)) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(grab_widget);
  GtkWidget* child = GTK_IS_BIN(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : nullptr;
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return FALSE;
  const auto& passed = presses_passed(WEBKIT_WEB_VIEW(child));
  if (std::ranges::find(passed, key_press_of(*event)) == passed.end()) return FALSE;
  // The signal reaches the view of a hidden window, where gtk_widget_event would not.
  gboolean handled = FALSE;
  g_signal_emit_by_name(child, "key-press-event", event, &handled);
  return TRUE;
}

// To decide whether pages may be composited on the GPU, WebKit probes it when the first settings are
// made and again when it starts its first web process: an EGL display (with Mesa, loading its
// driver and LLVM, over 100 MB) and a GL context of GTK's on a hidden window, before any view's
// policy applies. With these two, compositing is off from the start (WebKit paints each page itself
// and hands the view a bitmap) and so is the DMA-BUF renderer, the buffer sharing compositing uses.
constexpr std::array kWebEngineSwitches = {"WEBKIT_DISABLE_COMPOSITING_MODE",
                                           "WEBKIT_DISABLE_DMABUF_RENDERER"};
// Asks for the GPU path the switches skip.
constexpr const char* kForceCompositing = "WEBKIT_FORCE_COMPOSITING_MODE";

}  // namespace

void set_web_engine_switches() {
  if (std::getenv(kForceCompositing)) return;
  for (const char* name : kWebEngineSwitches) set_for_this_process(name, "1");
}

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
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  key_snooper_ = gtk_key_snooper_install(hand_back_to_hidden_view, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

WebRuntime::~WebRuntime() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_key_snooper_remove(key_snooper_);
  G_GNUC_END_IGNORE_DEPRECATIONS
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
  g_signal_connect(view, "key-press-event", G_CALLBACK(note_key_press), nullptr);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace kivo::platform::linux_desktop
