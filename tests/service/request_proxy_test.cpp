/*
 * Guards and forwards the page's API requests. allowed_request admits only an exact method and
 * path from a fixed set: GET /v1/manifest, POST /v1/resolve, or GET on a catalog snapshot whose id
 * has 1 to 64 letters, digits, underscores or hyphens. api_request refuses a path that is not
 * allowed, and then a request without sign-in, before anything is sent. It forwards the request
 * under the /desktop base with the bearer token and the version header. The status and body come
 * back as they are, and failures come back as code and message objects.
 */
#include "service/request_proxy.h"

#include <gtest/gtest.h>

#include "fake_service/service_app.h"

namespace kivo::commands {
namespace {

using testing::reply;

TEST(AllowList, Table) {
  struct Case {
    const char* method;
    std::string path;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"GET", "/v1/manifest", true},
      {"POST", "/v1/resolve", true},
      {"GET", "/v1/catalogs/abc_DEF-123/snapshot", true},
      {"GET", "/v1/catalogs/" + std::string(64, 'a') + "/snapshot", true},
      {"GET", "/v1/catalogs/" + std::string(65, 'a') + "/snapshot", false},
      {"GET", "/v1/catalogs//snapshot", false},
      {"GET", "/v1/catalogs/a.b/snapshot", false},
      {"GET", "/v1/catalogs/caf\xc3\xa9/snapshot", false},
      {"GET", "/v1/catalogs/%2e%2e/snapshot", false},
      {"GET", "/v1/catalogs/a/snapshot/", false},
      {"get", "/v1/manifest", false},
      {"POST", "/v1/manifest", false},
      {"GET", "/v1/resolve", false},
      {"PUT", "/v1/resolve", false},
      {"GET", "/v1/manifest/", false},
      {"GET", "/v1/manifest?x=1", false},
      {"GET", "v1/manifest", false},
      {"GET", "//v1/manifest", false},
      {"GET", "/v1//manifest", false},
      {"GET", "/v1/%6danifest", false},
      {"GET", "/v1/../v1/manifest", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proxy::allowed_request(c.method, c.path), c.allowed) << c.method << " " << c.path;
}

class RequestProxyTest : public testing::ServiceAppTest {
 protected:
  // Wraps api_request with the method, path and JSON body that the page sends.
  CommandResult call(const std::string& method, const std::string& path, Json body = nullptr) {
    return api_request(app(), Json{{"method", method}, {"path", path}, {"body", std::move(body)}});
  }
};

TEST_F(RequestProxyTest, PassesAnswersThroughWithTheBearer) {
  sign_in("tok-7");
  // A 401 from the service is still a successful answer that carries that status.
  service.script("GET", "/desktop/v1/manifest", reply(401, "expired"));
  const auto answer = call("GET", "/v1/manifest");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"status":401,"body":"expired"})");
  const auto seen = service.received().at(0);
  EXPECT_EQ(seen.header("authorization"), "Bearer tok-7");
  EXPECT_EQ(seen.header("x-kivo-version"), KIVO_VERSION);
}

TEST_F(RequestProxyTest, SendsAnyJsonBodyUnchanged) {
  sign_in();
  service.script("POST", "/desktop/v1/resolve", reply(200, "{}"));
  ASSERT_TRUE(call("POST", "/v1/resolve", Json{{"recordId", "r"}, {"catalogId", "c"}}));
  // A string or number body is sent as its JSON text.
  ASSERT_TRUE(call("POST", "/v1/resolve", "text"));
  ASSERT_TRUE(call("POST", "/v1/resolve", 42));
  const auto seen = service.received();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, R"({"recordId":"r","catalogId":"c"})");
  EXPECT_EQ(seen[1].body, R"("text")");
  EXPECT_EQ(seen[2].body, "42");
}

TEST_F(RequestProxyTest, ErrorObjects) {
  // The allow-list check comes before the sign-in check, and neither refusal reaches the service.
  EXPECT_EQ(call("GET", "/v1/manifest/").error().dump(),
            R"({"code":"forbidden","message":"Request not allowed"})");
  EXPECT_EQ(call("GET", "/v1/manifest").error().dump(),
            R"({"code":"not-signed-in","message":"Not signed in"})");
  EXPECT_TRUE(service.received().empty());

  sign_in();
  api::ClientOptions options;
  // A plain-http base address is refused as a configuration error before any connection.
  options.base_address = "http://127.0.0.1:1/desktop";
  state.http = api::HttpClient::create(options).value();
  EXPECT_EQ(call("GET", "/v1/manifest").error().dump(),
            R"({"code":"config","message":"This build is not configured with a secure server address."})");
  // An https address with nothing listening gives a network error with the cause after the prefix.
  options.base_address = "https://127.0.0.1:1/desktop";  // nothing listens there
  state.http = api::HttpClient::create(options).value();
  const auto offline = call("GET", "/v1/manifest");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error()["code"], "network");
  EXPECT_TRUE(offline.error()["message"].get<std::string>().starts_with("Server unreachable: "));
}

}  // namespace
}  // namespace kivo::commands
