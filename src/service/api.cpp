/*
 * Sends HTTPS requests to the service through libcurl. HttpClient::create builds a share handle
 * that pools DNS, TLS sessions and connections across threads. Every request made with
 * send_request (JSON answers, capped at kMaxAnswerBytes) or fetch_bytes (raw bytes with headers,
 * capped by the caller) registers its sockets with that handle. cancel_all sets a shared flag and
 * shuts those sockets down, so running transfers end and report that the program is closing. Each
 * request checks that the address is an absolute https URL before anything is built.
 */
#include "service/api.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <mutex>
#include <set>

#include "core/state.h"
#include "core/text.h"
#include "platform/deployment.h"
#include "platform/sockets.h"

namespace kivo::api {

// Network errors from a server that answered show the detail alone; otherwise the detail is
// prefixed, so the user sees that the server was not reached.
std::string ApiError::text() const {
  switch (kind_) {
    case Kind::NotSignedIn:
      return "Not signed in";
    case Kind::Config:
      return detail_;
    case Kind::NotAllowed:
      return "Request not allowed";
    case Kind::Network:
      return reached_ ? detail_ : "Server unreachable: " + detail_;
  }
  return detail_;
}

std::string_view ApiError::code() const {
  switch (kind_) {
    case Kind::NotSignedIn:
      return "not-signed-in";
    case Kind::Config:
      return "config";
    case Kind::NotAllowed:
      return "forbidden";
    case Kind::Network:
      return "network";
  }
  return "network";
}

// Removes every trailing slash, so "abc//" becomes "abc" and "///" becomes empty.
std::string trim_trailing_slashes(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

std::string base_address() { return trim_trailing_slashes(KIVO_SERVICE_BASE_ADDRESS); }

ClientOptions service_client_options() {
  ClientOptions options;
  // A deployment override replaces the service address only when it names one, while the CA file
  // is taken from the deployment either way, none included.
  const auto deployment = platform::deployment_overrides();
  if (deployment.service_address) options.base_address = *deployment.service_address;
  options.ca_file = deployment.service_ca_file;
  return options;
}

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

void global_init() {
  static std::once_flag once;
  // libcurl's global setup runs once per process, however many threads arrive here first.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The scheme in lower case, or none when the text is no absolute URL.
std::optional<std::string> url_scheme(std::string_view address) {
  global_init();
  const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string text(address);
  // CURLU_NON_SUPPORT_SCHEME lets an address whose scheme libcurl cannot fetch still parse, so it
  // is reported as not https instead of as invalid.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, CurlTextDeleter> scheme(raw);
  return std::string(scheme.get());
}

}  // namespace

std::optional<std::string> validate_base_address(std::string_view address) {
  const auto scheme = url_scheme(address);
  if (!scheme) return "Invalid server address: " + std::string(address);
  if (*scheme != "https") return "This build is not configured with a secure server address.";
  return std::nullopt;
}

std::optional<std::string> validate_base_address() {
  return validate_base_address(service_client_options().base_address);
}

// No slash is put between base and path: a base ending in "/api" and the path "/v1/items" join as
// ".../api/v1/items".
std::expected<std::string, ApiError> service_url(std::string_view base, std::string_view path) {
  if (auto problem = validate_base_address(base))
    return std::unexpected(ApiError::config(std::move(*problem)));
  return std::string(base) + std::string(path);
}

// The share handle with one lock per kind of shared data, as libcurl asks for concurrent use, and
// the sockets of every transfer, so that closing can cut them all at once.
struct HttpClient::Shared {
  // Owned: the destructor frees it, so a failure during create still releases it.
  CURLSH* handle = nullptr;
  // One mutex per curl_lock_data value, indexed by that value, so DNS, sessions and connections
  // are guarded separately.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // Set once and never cleared: after cancel_all the client opens no more sockets.
  std::atomic<bool> cancelled{false};
  std::mutex sockets_mutex;
  std::set<curl_socket_t> sockets;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (handle) curl_share_cleanup(handle);
  }

  // The access mode is ignored: shared and exclusive access take the same mutex.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[data].unlock();
  }

  static curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address) {
    auto& shared = *static_cast<Shared*>(self);
    // The flag is checked under the same mutex that cancel takes, so each socket is either refused
    // or already in the set when cancel walks it, and none is missed.
    const std::lock_guard lock(shared.sockets_mutex);
    if (shared.cancelled) return CURL_SOCKET_BAD;
    const curl_socket_t socket = platform::open_socket(address->family, address->socktype, address->protocol);
    if (socket == platform::kNoSocket) return CURL_SOCKET_BAD;
    shared.sockets.insert(socket);
    return socket;
  }

  static int close_socket(void* self, curl_socket_t socket) {
    auto& shared = *static_cast<Shared*>(self);
    {
      // The socket is erased before it is closed, so if the system hands the same number to a new
      // socket, this close cannot drop it from the set.
      const std::lock_guard lock(shared.sockets_mutex);
      shared.sockets.erase(socket);
    }
    return platform::close_socket(socket);
  }

  // Any non-zero return makes libcurl abort the transfer; the byte counts are unused.
  static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Shared*>(self)->cancelled ? 1 : 0;
  }

  // A shut-down socket wakes the transfer's wait at once; the progress check then ends it.
  void cancel() {
    const std::lock_guard lock(sockets_mutex);
    cancelled = true;
    for (const curl_socket_t socket : sockets) platform::shut_down_socket(socket);
  }
};

void HttpClient::cancel_all() { shared_->cancel(); }

HttpClient::HttpClient(ClientOptions options, std::unique_ptr<Shared> shared)
    : base_address_(trim_trailing_slashes(options.base_address)),
      options_(std::move(options)),
      shared_(std::move(shared)) {}

HttpClient::~HttpClient() = default;

// Shared is made before its handle, and USERDATA points to it; moving the unique_ptr into the
// client keeps that address valid.
std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(ClientOptions options) {
  global_init();
  auto shared = std::make_unique<Shared>();
  shared->handle = curl_share_init();
  if (!shared->handle) return std::unexpected("the share handle could not be made");
  const bool configured =
      curl_share_setopt(shared->handle, CURLSHOPT_LOCKFUNC, &Shared::lock) == CURLSHE_OK &&
      curl_share_setopt(shared->handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) == CURLSHE_OK &&
      curl_share_setopt(shared->handle, CURLSHOPT_USERDATA, shared.get()) == CURLSHE_OK &&
      curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
      curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
      curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
  // On failure the unique_ptr frees Shared, whose destructor cleans up the handle.
  if (!configured) return std::unexpected("the share handle could not be configured");
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(options), std::move(shared)));
}

namespace {

// A value that libcurl would send as is: CR, LF and other control bytes would split the header.
bool valid_header_value(std::string_view value) {
  // Tabs and bytes from 0x80 up pass; other bytes below 0x20 and DEL (0x7f) fail.
  for (const unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// The header lines every request carries.
curl_slist* base_headers(const std::optional<std::string>& token) {
  // Every request names the program's version in its own header.
  curl_slist* headers = curl_slist_append(nullptr, (std::string("x-kivo-version: ") + KIVO_VERSION).c_str());
  // The token is sent only when one is given; both callers check it with valid_header_value first.
  if (token) headers = curl_slist_append(headers, ("Authorization: Bearer " + *token).c_str());
  return headers;
}

// The options every request on the shared client has; `error_text` and `headers` must outlive the transfer.
void set_common_options(CURL* handle, HttpClient::Shared& shared, const ClientOptions& options,
                        const std::string& url, char* error_text, const curl_slist* headers) {
  const std::string user_agent = std::string("kivo/") + KIVO_VERSION;
  curl_easy_setopt(handle, CURLOPT_SHARE, shared.handle);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &HttpClient::Shared::open_socket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &shared);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &HttpClient::Shared::close_socket);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &shared);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &HttpClient::Shared::progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &shared);
  // libcurl calls the progress function only while NOPROGRESS is off, so the cancel check depends
  // on this line.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Only HTTPS is allowed and redirects are not followed, so a request never moves to another
  // scheme or address.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which matters when transfers run on several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // libcurl writes its message here; the buffer must hold CURL_ERROR_SIZE bytes.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  // user_agent is a local, but libcurl keeps its own copy of string options.
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  if (options.ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file->c_str());
  // Asked per request: the desktop's settings may have changed since the last one. Their own
  // exceptions are already applied, so no_proxy from the environment must not undo the choice.
  if (options.proxy_for) {
    if (const auto proxy = options.proxy_for(url)) {
      curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
      curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    }
  }
}

const char* const kCancelled = "the request was cancelled because Kivo is closing";

ApiError transfer_error(const HttpClient::Shared& shared, CURLcode result,
                        const std::array<char, CURL_ERROR_SIZE>& error_text) {
  // A cancelled client reports that it is closing, not the socket error that the shutdown caused.
  if (shared.cancelled) return ApiError::network(kCancelled);
  // Uses libcurl's detailed message when it wrote one, and the generic text for the code
  // otherwise.
  return ApiError::network(error_text[0] != '\0' ? std::string(error_text.data())
                                                 : curl_easy_strerror(result));
}

struct Download {
  std::string bytes;
  // Set when the answer passed kMaxAnswerBytes, so the write error is reported as too large.
  bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto& download = *static_cast<Download*>(target);
  const std::size_t length = size * count;
  // With a limit of 1000 and 900 bytes held, a 150-byte chunk stops the transfer. The limit counts
  // decoded bytes, because Accept-Encoding makes libcurl decompress the body before it gets here.
  if (download.bytes.size() + length > kMaxAnswerBytes) {
    download.too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  download.bytes.append(data, length);
  return length;
}

}  // namespace

std::expected<ApiResponse, ApiError> send_request(const HttpClient& client, std::string_view method,
                                                  std::string_view path,
                                                  const std::optional<std::string>& token,
                                                  const std::optional<nlohmann::ordered_json>& body) {
  auto url = service_url(client.base_address_, path);
  if (!url) return std::unexpected(url.error());
  // Only GET and POST are sent; any other method is refused before anything is built.
  if (method != "GET" && method != "POST") return std::unexpected(ApiError::not_allowed());
  if (token && !valid_header_value(*token)) {
    return std::unexpected(ApiError::network("the device token cannot be sent as a header"));
  }

  const std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(ApiError::network("the request could not be built"));
  CURL* const handle = easy.get();
  const ClientOptions& options = client.options_;

  std::array<char, CURL_ERROR_SIZE> error_text{};
  Download download;
  // Lives until the transfer ends, since libcurl reads POSTFIELDS without copying it.
  const std::string payload = body ? body->dump() : std::string();

  curl_slist* headers = base_headers(token);
  const auto add_header = [&headers](const std::string& line) {
    headers = curl_slist_append(headers, line.c_str());
  };
  // libcurl would add a form content type to a bare POST, and "Expect" to a large one.
  add_header(body ? "Content-Type: application/json" : "Content-Type:");
  add_header("Expect:");
  const CurlList header_list(headers);

  set_common_options(handle, *client.shared_, options, *url, error_text.data(), header_list.get());
  // An empty string accepts every encoding that libcurl can decode.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
  // A body is attached whenever one is given, even with GET, whose request line CUSTOMREQUEST then
  // keeps.
  if (method == "POST" || body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());

  const CURLcode result = curl_easy_perform(handle);
  // Checked before the result, which in this case is only a write error.
  if (download.too_large) {
    return std::unexpected(ApiError::answer_too_large());
  }
  if (result != CURLE_OK) return std::unexpected(transfer_error(*client.shared_, result, error_text));
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Any HTTP status, error codes included, comes back as a response, not as an ApiError.
  return ApiResponse{static_cast<std::uint16_t>(status), text::replace_invalid_utf8(download.bytes)};
}

// An exact comparison against the names as collect_header stored them, after
// text::ascii_lowercase; the first of repeated headers wins.
std::optional<std::string_view> ByteResponse::header(std::string_view name) const {
  for (const auto& [held_name, value] : headers) {
    if (held_name == name) return value;
  }
  return std::nullopt;
}

namespace {

struct ByteSink {
  ByteResponse response;
  std::string* body = nullptr;  // the response's own body or the caller's buffer
  // Counted from the body's size before the transfer, so bytes already in a caller's buffer do not
  // use up the allowance.
  std::size_t limit = 0;        // the size `body` may reach
};

// The announced length, for sizing the buffer only: the limit is counted on what arrives.
std::optional<std::size_t> announced_length(std::string_view value) {
  std::size_t length = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), length);
  // The whole value must be digits: "12" gives 12, while "12 x" and "-1" give none.
  if (failure != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<ByteSink*>(target);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  // A status line starts another answer's head (after an interim 1xx answer).
  if (line.starts_with("HTTP/")) {
    // Only the last answer's headers are kept.
    sink.response.headers.clear();
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the head, are skipped.
  if (colon == std::string_view::npos) return length;
  std::string name = text::ascii_lowercase(line.substr(0, colon));
  const std::string_view value = text::trim_spaces_and_tabs(line.substr(colon + 1));
  if (name == "content-length") {
    if (const auto announced = announced_length(value)) {
      // Reserves no more than the limit allows: with 100 bytes held, a limit of 150 and 1000
      // announced, the capacity becomes 150.
      sink.body->reserve(sink.body->size() + std::min(*announced, sink.limit - sink.body->size()));
    }
  }
  sink.response.headers.emplace_back(std::move(name), std::string(value));
  return length;
}

std::size_t collect_bytes(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<ByteSink*>(target);
  const std::size_t length = size * count;
  // Written as a subtraction so the sum cannot overflow; with a limit of 150 and 120 bytes held, a
  // 40-byte chunk stops the transfer.
  if (length > sink.limit - sink.body->size()) {
    sink.response.over_limit = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink.body->append(data, length);
  return length;
}

}  // namespace

std::expected<ByteResponse, ApiError> fetch_bytes(const HttpClient& client, const ByteRequest& request) {
  auto url = service_url(client.base_address_, request.path);
  if (!url) return std::unexpected(url.error());
  if (request.token && !valid_header_value(*request.token)) {
    return std::unexpected(ApiError::network("the device token cannot be sent as a header"));
  }
  if (!std::ranges::all_of(request.headers, valid_header_value)) {
    return std::unexpected(ApiError::network("a request header cannot be sent"));
  }

  const std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(ApiError::network("the request could not be built"));
  CURL* const handle = easy.get();

  curl_slist* headers = base_headers(request.token);
  for (const auto& line : request.headers) headers = curl_slist_append(headers, line.c_str());
  const CurlList header_list(headers);

  std::array<char, CURL_ERROR_SIZE> error_text{};
  ByteSink sink;
  // With append_to set, the bytes go to the caller's buffer and the response's own body stays
  // empty.
  sink.body = request.append_to ? request.append_to : &sink.response.body;
  sink.limit = sink.body->size() + request.byte_limit;
  set_common_options(handle, *client.shared_, client.options_, *url, error_text.data(), header_list.get());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect_bytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

  const CURLcode result = curl_easy_perform(handle);
  // Passing the limit is not an error: the response comes back with over_limit set and the bytes
  // received so far.
  if (result != CURLE_OK && !sink.response.over_limit)
    return std::unexpected(transfer_error(*client.shared_, result, error_text));
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  sink.response.status = static_cast<std::uint16_t>(status);
  return std::move(sink.response);
}

std::expected<std::string, ApiError> bearer_token(const AppState& state) {
  // The token is copied out, so the result does not depend on the stored credentials afterwards.
  auto token = state.credentials.with([](const std::optional<credentials::Credentials>& held) {
    return held ? std::optional<std::string>(held->token) : std::nullopt;
  });
  if (!token) return std::unexpected(ApiError::not_signed_in());
  return std::move(*token);
}

}  // namespace kivo::api
