// The service client: the one way the native side talks to the service's desktop API over HTTPS.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/proxy.h"

namespace kivo {
struct AppState;
}

namespace kivo::api {

struct ApiResponse {
  std::uint16_t status = 0;
  std::string body;  // the whole answer, decoded, invalid UTF-8 replaced by U+FFFD
};

class ApiError {
 public:
  enum class Kind { NotSignedIn, Config, NotAllowed, Network };

  static ApiError not_signed_in() { return ApiError(Kind::NotSignedIn, {}); }
  static ApiError config(std::string text) { return ApiError(Kind::Config, std::move(text)); }
  static ApiError not_allowed() { return ApiError(Kind::NotAllowed, {}); }
  static ApiError network(std::string text) { return ApiError(Kind::Network, std::move(text)); }
  // The server did answer, but with more than the client keeps: no reason to call it unreachable.
  static ApiError answer_too_large() {
    ApiError error(Kind::Network, "The server's answer was larger than 256 MiB, so it was not read.");
    error.reached_ = true;
    return error;
  }

  Kind kind() const { return kind_; }
  // The display form, e.g. "Server unreachable: Couldn't connect to server".
  std::string text() const;
  // The code `api_request` answers with: "not-signed-in", "config", "forbidden" or "network".
  std::string_view code() const;

 private:
  ApiError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  bool reached_ = false;  // the detail is the whole display form
};

inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} * 1024 * 1024;

// A GET whose answer is kept as the bytes received, for downloads.
struct ByteRequest {
  std::string path;
  std::optional<std::string> token;
  // Further header lines, e.g. "Range: bytes=0-99"; the answer is never decoded, so a caller that
  // counts bytes asks for "Accept-Encoding: identity".
  std::vector<std::string> headers;
  // Counted on the bytes received: past it the transfer stops.
  std::size_t byte_limit = kMaxAnswerBytes;
  // When set, the body is appended here instead of to ByteResponse::body, sparing a large download a
  // copy of each part; it keeps whatever arrived, a failed exchange's bytes included.
  std::string* append_to = nullptr;
};

struct ByteResponse {
  std::uint16_t status = 0;
  std::string body;         // exactly the bytes received (empty with `append_to`)
  bool over_limit = false;  // the body went past the limit: the transfer was stopped, `body` is cut short
  std::vector<std::pair<std::string, std::string>> headers;  // the final answer's, names in lower case

  // The first value of the header (name in lower case); none when the answer has none.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The build's base address without trailing "/".
std::string base_address();
std::string trim_trailing_slashes(std::string_view address);
// None when the address is an absolute https URL, else the sentence `app_info` shows as configError.
std::optional<std::string> validate_base_address(std::string_view address);
std::optional<std::string> validate_base_address();
// The base address followed directly by `path` (no "/" added or removed, nothing encoded).
std::expected<std::string, ApiError> service_url(std::string_view base, std::string_view path);

struct ClientOptions {
  std::string base_address = kivo::api::base_address();
  // Trust only this CA bundle (tests); none uses the system store.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{8000};
  std::chrono::milliseconds total_timeout{30000};
  // The proxy for a request's address, in libcurl's form (the platform's proxy resolver); none, or
  // no function, leaves libcurl to the proxy environment variables.
  platform::ProxyLookup proxy_for;
};

// The options the program's client is made with: the build's address and the system store, or the
// deployment's address and CA file.
ClientOptions service_client_options();

// One shared client: DNS answers, TLS sessions and connections are reused across requests, which
// may run from several threads at once.
class HttpClient {
 public:
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const std::string& base_address() const { return base_address_; }
  // Aborts every transfer in flight and refuses new ones: the program is closing.
  void cancel_all();

  struct Shared;

 private:
  friend std::expected<ApiResponse, ApiError> send_request(const HttpClient&, std::string_view,
                                                           std::string_view,
                                                           const std::optional<std::string>&,
                                                           const std::optional<nlohmann::ordered_json>&);
  friend std::expected<ByteResponse, ApiError> fetch_bytes(const HttpClient&, const ByteRequest&);
  HttpClient(ClientOptions options, std::unique_ptr<Shared> shared);

  std::string base_address_;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// Method exactly "GET" or "POST"; a body goes out as compact JSON with "Content-Type: application/json".
// Every status is an answer; only a failure to make or complete the exchange is an error.
std::expected<ApiResponse, ApiError> send_request(const HttpClient& client, std::string_view method,
                                                  std::string_view path,
                                                  const std::optional<std::string>& token,
                                                  const std::optional<nlohmann::ordered_json>& body);

// A GET on the same shared client as send_request, with its headers and time-outs; every status is an
// answer, a limit passed included.
std::expected<ByteResponse, ApiError> fetch_bytes(const HttpClient& client, const ByteRequest& request);

// The held credential's token, copied under the credentials lock.
std::expected<std::string, ApiError> bearer_token(const AppState& state);

}  // namespace kivo::api
