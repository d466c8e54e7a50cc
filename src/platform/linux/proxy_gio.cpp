/*
 * Asks GIO's default proxy resolver which proxies apply to each URL and passes the URIs it returns
 * to curl_proxy_from_uris. When there is no resolver or the lookup fails, the answer is nullopt.
 */
#include "platform/linux/proxy_gio.h"

#include <gio/gio.h>

#include <vector>

#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {
namespace {

class GioProxyResolver final : public ProxyResolver {
 public:
  std::optional<std::string> curl_proxy_for(const std::string& url) override {
    // The default resolver is a process-wide singleton, safe to use from any thread.
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver) return std::nullopt;
    GError* raw = nullptr;
    gchar** found = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &raw);
    // Wrapping the error frees it even though its text is not used; a failed lookup counts as no
    // proxy.
    GErrorPtr error(raw);
    if (!found) return std::nullopt;
    std::vector<std::string> uris;
    // The result array ends with a null entry, and its strings are copied before g_strfreev frees
    // them.
    for (gchar** uri = found; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(found);
    return curl_proxy_from_uris(uris);
  }
};

}  // namespace

std::unique_ptr<ProxyResolver> make_gio_proxy_resolver() { return std::make_unique<GioProxyResolver>(); }

}  // namespace kivo::platform::linux_desktop
