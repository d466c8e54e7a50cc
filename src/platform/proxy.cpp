#include "platform/proxy.h"

#include <array>
#include <string_view>
#include <utility>

namespace kivo::platform {

ProxyLookup proxy_lookup(ProxyResolver* resolver) {
  if (!resolver) return {};
  return [resolver](const std::string& url) { return resolver->curl_proxy_for(url); };
}

std::optional<std::string> curl_proxy_from_uris(std::span<const std::string> uris) {
  // GIO's scheme, and the one that makes libcurl leave host names to the proxy.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSchemes = {{
      {"http://", "http://"},
      {"https://", "https://"},
      {"socks://", "socks5h://"},
      {"socks5://", "socks5h://"},
      {"socks4a://", "socks4a://"},
      {"socks4://", "socks4a://"},
  }};
  for (const auto& uri : uris) {
    // Direct first means the settings chose no proxy: the environment may still name one.
    if (uri == "direct://") return std::nullopt;
    for (const auto& [gio, curl] : kSchemes) {
      if (uri.size() > gio.size() && uri.starts_with(gio)) return std::string(curl) + uri.substr(gio.size());
    }
  }
  return std::nullopt;
}

}  // namespace kivo::platform
