/*
 * Checks curl_proxy_from_uris, which turns a list of proxy URIs into the first usable one in the
 * form libcurl expects, or into no proxy.
 */
#include "platform/proxy.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo::platform {
namespace {

TEST(CurlProxyFromUris, FirstUsableAnswerInLibcurlsForm) {
  struct Case {
    const char* name;
    std::vector<std::string> uris;
    std::optional<std::string> proxy;
  };
  const std::vector<Case> cases = {
      {"a direct connection leaves the environment to libcurl", {"direct://"}, std::nullopt},
      {"no answer", {}, std::nullopt},
      {"an HTTP proxy", {"http://proxy.example.test:3128"}, "http://proxy.example.test:3128"},
      {"with credentials", {"http://user:pw@proxy:8080"}, "http://user:pw@proxy:8080"},
      {"an HTTPS proxy", {"https://proxy:443"}, "https://proxy:443"},
      {"SOCKS resolves names at the proxy", {"socks://proxy:1080"}, "socks5h://proxy:1080"},
      {"SOCKS 5", {"socks5://proxy:1080"}, "socks5h://proxy:1080"},
      {"SOCKS 4", {"socks4://proxy:1080"}, "socks4a://proxy:1080"},
      {"an unknown scheme is passed over", {"ftp://proxy:21", "http://next:80"}, "http://next:80"},
      {"the first usable answer wins", {"http://first:1", "http://second:2"}, "http://first:1"},
      {"direct before a proxy", {"direct://", "http://proxy:1"}, std::nullopt},
      {"a bare scheme is no proxy", {"http://"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(curl_proxy_from_uris(c.uris), c.proxy) << c.name;
}

}  // namespace
}  // namespace kivo::platform
