/*
 * Checks the service client against a local FakeService, which serves TLS with its own test CA. It
 * covers base address checks and URL joining, ApiError texts and codes, what send_request puts on
 * the wire, how answers are decoded, and how transport failures, cancellation and unknown
 * certificates become errors. It also covers proxy choice per request. FakeService replies with
 * whatever was scripted for a method and path and records every request it receives, which the
 * tests read back. Each test gets one shared client from the fixture.
 */
#include "service/api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_service/fake_service.h"
#include "fake_service/tunnelling_proxy.h"

namespace kivo::api {
namespace {

using testing::FakeService;
using testing::ScriptedAnswer;
using testing::TunnellingProxy;

class ServiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback traffic must not go through a proxy set in the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    client = make_client(service.base_address());
  }

  // The options trust the fake service's CA, and the total timeout defaults to 30 s. EXPECT_TRUE
  // is used because ASSERT_* cannot be used in a function that returns a value.
  std::shared_ptr<HttpClient> make_client(std::string base,
                                          std::chrono::milliseconds total = std::chrono::seconds(30)) {
    ClientOptions options;
    options.base_address = std::move(base);
    options.ca_file = service.ca_file();
    options.total_timeout = total;
    auto made = HttpClient::create(options);
    EXPECT_TRUE(made.has_value());
    return *made;
  }

  FakeService service;
  std::shared_ptr<HttpClient> client;
};

// Only https passes. http gets the configuration message, and unparsable text is quoted back. With
// no argument the build's own address is checked, and its last character is not a slash.
TEST(ServiceAddress, Validation) {
  EXPECT_EQ(validate_base_address("https://api.example.test/desktop"), std::nullopt);
  EXPECT_EQ(validate_base_address("http://api.example.test/desktop"),
            "This build is not configured with a secure server address.");
  EXPECT_EQ(validate_base_address("not a url"), "Invalid server address: not a url");
  EXPECT_EQ(validate_base_address(), std::nullopt);
  EXPECT_EQ(base_address().back(), 'p');
}

// service_url concatenates without adding a slash, so "v1" yields "desktopv1".
// trim_trailing_slashes removes both trailing slashes. An http base fails with code "config".
TEST(ServiceAddress, JoinsPlainly) {
  EXPECT_EQ(service_url(trim_trailing_slashes("https://h/desktop//"), "/v1/manifest").value(),
            "https://h/desktop/v1/manifest");
  EXPECT_EQ(service_url("https://h/desktop", "v1").value(), "https://h/desktopv1");
  const auto refused = service_url("http://h/desktop", "/v1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "config");
  EXPECT_EQ(refused.error().text(), "This build is not configured with a secure server address.");
}

// answer_too_large shares the "network" code with transport failures but has a text of its own.
TEST(ServiceErrors, TextsAndCodes) {
  EXPECT_EQ(ApiError::not_signed_in().text(), "Not signed in");
  EXPECT_EQ(ApiError::not_signed_in().code(), "not-signed-in");
  EXPECT_EQ(ApiError::not_allowed().text(), "Request not allowed");
  EXPECT_EQ(ApiError::not_allowed().code(), "forbidden");
  EXPECT_EQ(ApiError::network("timed out").text(), "Server unreachable: timed out");
  EXPECT_EQ(ApiError::network("timed out").code(), "network");
  // The server was reached: its answer was only too large to keep.
  EXPECT_EQ(ApiError::answer_too_large().text(),
            "The server's answer was larger than 256 MiB, so it was not read.");
  EXPECT_EQ(ApiError::answer_too_large().code(), "network");
}

// The path is appended to the base, so the fake sees /desktop/v1/manifest. A GET with a token
// carries the version headers and the bearer token, but no body and no content type.
TEST_F(ServiceClientTest, GetCarriesDefaultHeadersAndBearer) {
  service.script("GET", "/desktop/v1/manifest", testing::reply(200, R"({"ok":true})"));
  const auto answer = send_request(*client, "GET", "/v1/manifest", std::string("tok-1"), std::nullopt);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  const auto seen = service.received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/desktop/v1/manifest");
  EXPECT_EQ(seen[0].header("x-kivo-version"), KIVO_VERSION);
  EXPECT_EQ(seen[0].header("user-agent"), std::string("kivo/") + KIVO_VERSION);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].header("content-type"), std::nullopt);
  EXPECT_EQ(seen[0].body, "");
}

// Without a token there is no authorization header, and without a body there is no content type,
// even for POST.
TEST_F(ServiceClientTest, PostWithoutBodyHasNoContentTypeNorBearer) {
  service.script("POST", "/desktop/v1/signout", testing::reply(204));
  const auto answer = send_request(*client, "POST", "/v1/signout", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 204);
  EXPECT_EQ(answer->body, "");
  const auto seen = service.received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("content-type"), std::nullopt);
  EXPECT_EQ(seen[0].header("authorization"), std::nullopt);
  EXPECT_EQ(seen[0].body, "");
}

// ordered_json keeps insertion order, so the compact body bytes are predictable. A 500 still comes
// back as an answer.
TEST_F(ServiceClientTest, PostBodyIsCompactJson) {
  service.script("POST", "/desktop/v1/resolve", testing::reply(500, "broken"));
  const nlohmann::ordered_json body = {{"recordId", "r"}, {"catalogId", "c"}};
  const auto answer = send_request(*client, "POST", "/v1/resolve", std::string("t"), body);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);  // a status is an answer, not an error
  const auto seen = service.received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"recordId":"r","catalogId":"c"})");
}

// Method names are matched exactly, so "get" and PUT are refused as forbidden. A token holding CR
// LF fails as a network error. None of these reaches the service.
TEST_F(ServiceClientTest, RefusesOtherMethodsAndBadTokensBeforeSending) {
  EXPECT_EQ(send_request(*client, "get", "/v1/manifest", std::nullopt, std::nullopt).error().code(),
            "forbidden");
  EXPECT_EQ(send_request(*client, "PUT", "/v1/manifest", std::nullopt, std::nullopt).error().code(),
            "forbidden");
  const auto injected =
      send_request(*client, "GET", "/v1/manifest", std::string("t\r\nX-Evil: 1"), std::nullopt);
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().code(), "network");
  EXPECT_TRUE(service.received().empty());
}

// The client offers gzip and decompresses the reply. The invalid byte 0xff becomes U+FFFD (EF BF
// BD), while the valid é passes unchanged.
TEST_F(ServiceClientTest, DecodesGzipAndReplacesInvalidUtf8) {
  auto compressed = testing::reply(200, "caf\xc3\xa9 \xff");
  compressed.gzip = true;
  service.script("GET", "/desktop/v1/manifest", compressed);
  const auto answer = send_request(*client, "GET", "/v1/manifest", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->body, "caf\xc3\xa9 \xef\xbf\xbd");
  EXPECT_NE(service.received().at(0).header("accept-encoding").value_or("").find("gzip"), std::string::npos);
}

// Redirects are not followed: the 302 is returned and the service sees a single request.
TEST_F(ServiceClientTest, RedirectIsAnOrdinaryAnswer) {
  auto moved = testing::reply(302);
  moved.headers = {{"Location", service.base_address() + "/elsewhere"}};
  service.script("GET", "/desktop/v1/manifest", moved);
  const auto answer = send_request(*client, "GET", "/v1/manifest", std::string("t"), std::nullopt);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(service.received().size(), 1u);
}

// A connection dropped mid-body, and a 1500 ms delay against a 300 ms total timeout, both end as
// network errors.
TEST_F(ServiceClientTest, TransportFailuresAreNetworkErrors) {
  auto dropping = testing::reply(200, std::string(4000, 'x'));
  dropping.drop_connection = true;
  service.script("GET", "/desktop/v1/manifest", dropping);
  const auto dropped = send_request(*client, "GET", "/v1/manifest", std::nullopt, std::nullopt);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().code(), "network");
  EXPECT_TRUE(dropped.error().text().starts_with("Server unreachable: "));

  const auto quick = make_client(service.base_address(), std::chrono::milliseconds(300));
  auto slow = testing::reply(200, "late");
  slow.delay = std::chrono::milliseconds(1500);
  service.script("GET", "/desktop/v1/slow", slow);
  EXPECT_EQ(send_request(*quick, "GET", "/v1/slow", std::nullopt, std::nullopt).error().code(), "network");
}

// Closing the program cuts a request that waits for a slow answer, and no new one starts.
TEST_F(ServiceClientTest, CancellingAbortsTransfersInFlightAndRefusesNewOnes) {
  // The pending request is sent only after the first one succeeds. The test waits until the
  // service has received both, so cancel_all cuts a transfer already in progress.
  auto slow = testing::reply(200, "late");
  slow.delay = std::chrono::milliseconds(3000);
  service.script("GET", "/desktop/v1/slow", slow);
  service.script("GET", "/desktop/v1/manifest", testing::reply(200, "{}"));
  ASSERT_TRUE(send_request(*client, "GET", "/v1/manifest", std::nullopt, std::nullopt));
  auto pending = std::async(std::launch::async, [this] {
    return send_request(*client, "GET", "/v1/slow", std::nullopt, std::nullopt);
  });
  while (service.received().size() < 2) std::this_thread::yield();
  client->cancel_all();
  const auto cut = pending.get();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "Server unreachable: the request was cancelled because Kivo is closing");

  // After cancel_all, fetch_bytes is refused before sending, so the received count stays at 2.
  ByteRequest request;
  request.path = "/v1/manifest";
  const auto refused = fetch_bytes(*client, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "network");
  EXPECT_EQ(service.received().size(), 2u);
}

// Without ca_file only the system store is used, so the handshake with the test server fails with
// a network error.
TEST_F(ServiceClientTest, UntrustedCertificateIsRefused) {
  ClientOptions options;
  options.base_address = service.base_address();  // system store only: the test CA is unknown there
  const auto strict = HttpClient::create(options);
  ASSERT_TRUE(strict);
  const auto answer = send_request(**strict, "GET", "/v1/manifest", std::nullopt, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code(), "network");
}

// The system's proxy is asked for each request's own address and used even where no_proxy (set
// for these tests) would exempt the host: the desktop settings have applied their exceptions.
TEST_F(ServiceClientTest, RequestsAndDownloadsGoThroughTheProxyTheSettingsName) {
  // proxy_for is called with each request's full URL, downloads included. A nullopt sends that
  // request directly. The mutex guards asked in case calls come from several threads.
  TunnellingProxy proxy;
  std::vector<std::string> asked;
  std::mutex asked_mutex;
  ClientOptions options;
  options.base_address = service.base_address();
  options.ca_file = service.ca_file();
  options.proxy_for = [&](const std::string& url) -> std::optional<std::string> {
    std::lock_guard lock(asked_mutex);
    asked.push_back(url);
    return url.ends_with("/direct") ? std::nullopt : std::optional(proxy.address());
  };
  const auto proxied = HttpClient::create(options);
  ASSERT_TRUE(proxied);
  service.script("GET", "/desktop/v1/manifest", testing::reply(200, "through"));
  service.script("GET", "/desktop/v1/direct", testing::reply(200, "direct"));
  service.script("GET", "/desktop/v1/document", testing::reply(200, "bytes"));

  const auto direct = send_request(**proxied, "GET", "/v1/direct", std::nullopt, std::nullopt);
  ASSERT_TRUE(direct) << direct.error().text();
  EXPECT_TRUE(proxy.requests().empty());
  const auto answer = send_request(**proxied, "GET", "/v1/manifest", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->body, "through");
  ByteRequest download;
  download.path = "/v1/document";
  const auto document = fetch_bytes(**proxied, download);
  ASSERT_TRUE(document) << document.error().text();
  EXPECT_EQ(document->body, "bytes");

  // The tunnel may carry both requests: each connection the proxy saw was a tunnel to the service.
  const std::string authority = service.base_address().substr(8, service.base_address().find('/', 8) - 8);
  const auto tunnels = proxy.requests();
  EXPECT_FALSE(tunnels.empty());
  for (const auto& line : tunnels) EXPECT_EQ(line, "CONNECT " + authority + " HTTP/1.1");
  EXPECT_EQ(asked, (std::vector<std::string>{service.base_address() + "/v1/direct",
                                             service.base_address() + "/v1/manifest",
                                             service.base_address() + "/v1/document"}));
}

// Eight threads share one client. Each must get the whole body, and the service must record all
// eight requests.
TEST_F(ServiceClientTest, SharedClientServesConcurrentRequests) {
  service.script("GET", "/desktop/v1/manifest", testing::reply(200, "same"));
  std::vector<std::future<bool>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(std::async(std::launch::async, [this] {
      const auto answer = send_request(*client, "GET", "/v1/manifest", std::nullopt, std::nullopt);
      return answer && answer->body == "same";
    }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get());
  EXPECT_EQ(service.received().size(), 8u);
}

}  // namespace
}  // namespace kivo::api
