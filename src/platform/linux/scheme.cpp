/*
 * Answers WebKit's requests on the page scheme from the app context's embedded assets. serve turns
 * the request path into an asset key, accepts only the localhost host, and returns 404 for
 * anything it cannot find or read. Found files go back with their MIME type, nosniff and a content
 * security policy. The entry page gets its own policy.
 */
#include "platform/linux/scheme.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::string_view kHost = "localhost";

std::string asset_key(const char* path) {
  const std::string key = path && *path ? path : "/";
  return key == "/" ? "/index.html" : key;
}

struct SoupHeadersUnref {
  void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

// The headers of an answer. Content-Type goes in with the others: giving the response a header
// object replaces a content type set on its own.
SoupMessageHeaders* response_headers(const std::string& content_type, const std::string* policy) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  if (policy) soup_message_headers_replace(headers, "Content-Security-Policy", policy->c_str());
  return headers;
}

void finish(WebKitURISchemeRequest* request, std::string body, int status, const std::string& content_type,
            const std::string* policy) {
  const gsize size = body.size();
  // The body is copied because the std::string dies when this returns; the GBytes takes ownership
  // of the copy. The stream keeps its own reference, so the one here can be dropped.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  // The response takes over the header object.
  webkit_uri_scheme_response_set_http_headers(response.get(), response_headers(content_type, policy));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A URI that does not parse, or has no host, gives nullopt, which never equals kHost.
std::optional<std::string> host_of(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  std::optional<std::string> result = host ? std::optional<std::string>(host) : std::nullopt;
  g_uri_unref(parsed);
  return result;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const context::AppContext*>(data);
  const std::string key = asset_key(webkit_uri_scheme_request_get_path(request));
  const context::EmbeddedAsset* asset =
      host_of(webkit_uri_scheme_request_get_uri(request)) == kHost ? context.find_asset(key) : nullptr;
  // An asset that is listed but cannot be read also ends in a 404.
  std::optional<std::string> body = asset ? context.read_asset(key) : std::nullopt;
  if (!body) {
    finish(request, "Not found", 404, "text/plain; charset=utf-8", nullptr);
    return;
  }
  const std::string& policy =
      key == "/index.html" ? context.entry_page_policy : context.content_security_policy;
  // The policy points at a member of the context, which outlives this call.
  finish(request, std::move(*body), 200, std::string(asset->mime), &policy);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const context::AppContext& context) {
  // The context is passed as user data with no destroy function, so it has to outlive the web
  // context. The const is cast away only to fit gpointer; serve reads it as const.
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve,
                                         const_cast<context::AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace kivo::platform::linux_desktop
