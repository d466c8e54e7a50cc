// Proxy detection from the system settings: GNOME's and KDE's proxy settings and the proxy
// environment variables, asked for each request's address. Every HTTP client of the program (the
// service client, the documents, the updater) hands the answer to libcurl.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kivo::platform {

class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;

  // The proxy for `url` as libcurl's CURLOPT_PROXY takes it, such as "http://proxy:3128" or
  // "socks5h://proxy:1080". None when the settings name a direct connection or cannot be read:
  // libcurl then follows the proxy environment variables itself, as without desktop settings.
  // Blocking (the desktop's settings may be read over D-Bus): for request threads only.
  virtual std::optional<std::string> curl_proxy_for(const std::string& url) = 0;
};

// What an HTTP client asks for each request's address: the resolver's answer.
using ProxyLookup = std::function<std::optional<std::string>(const std::string& url)>;
// No function without a resolver.
ProxyLookup proxy_lookup(ProxyResolver* resolver);

// The first of the resolver's answers (URIs such as "direct://", "http://host:port",
// "socks5://host:port") that libcurl can use, in its form: SOCKS proxies resolve names themselves,
// as they would for a desktop program.
std::optional<std::string> curl_proxy_from_uris(std::span<const std::string> uris);

}  // namespace kivo::platform
