// Finding the program's windows and running script in their pages from a test program in the same
// process, through GTK and WebKit alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/windows.h"
#include "platform/linux/glib_handles.h"

namespace kivo::desktop_test {

// The program's windows, found as any GTK client in the process would find them: by the titles the
// program gives its labelled windows.
inline GtkWindow* toplevel(const std::string& label) {
  const char* title = label == kMainWindow ? "Kivo" : label == kToastWindow ? "Kivo notice" : nullptr;
  if (!title) return nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item && !found; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (g_strcmp0(gtk_window_get_title(window), title) == 0) found = window;
  }
  g_list_free(toplevels);
  return found;
}

inline WebKitWebView* page_view(const std::string& label) {
  GtkWindow* window = toplevel(label);
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// Runs `body` as an async function in the page of `label`; `on_result` gets the JSON text of its
// result, or the error text.
using ScriptResult = std::function<void(bool ok, const std::string& json_or_error)>;
inline void run_script(const std::string& label, const std::string& body, ScriptResult on_result) {
  WebKitWebView* view = page_view(label);
  if (!view) {
    on_result(false, "no window " + label);
    return;
  }
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<ScriptResult> done(static_cast<ScriptResult*>(data));
        GError* raw_error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                result, &raw_error);
        const platform::linux_desktop::GErrorPtr error(raw_error);
        if (!value) {
          (*done)(false, platform::linux_desktop::error_text(error, "the script failed"));
          return;
        }
        const platform::linux_desktop::GObjectPtr<JSCValue> owned(value);
        const platform::linux_desktop::GCharPtr json(jsc_value_to_json(value, 0));
        (*done)(true, json ? json.get() : "null");
      },
      new ScriptResult(std::move(on_result)));
}

}  // namespace kivo::desktop_test
