/*
 * Checks release endpoints for a newer version, downloads its installer and verifies it.
 * Updater::build validates the endpoints and the running version once. check fetches a JSON
 * manifest from the endpoints in order through get, parses it with parse_release_manifest and
 * picks a platform entry with select_target. download fetches that entry's URL, and verify passes
 * the bytes to verify_update together with the section's public key. get wraps one libcurl easy
 * transfer with size, redirect, timeout and proxy rules, and collects the body through on_data
 * into a Sink.
 */
#include "updates/updater.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/deployment.h"
#include "updates/minisign.h"
#include "updates/semver.h"

namespace kivo::updates {
namespace {

using Json = nlohmann::json;

// The facility's own log: its target is not one the program's logger keeps.
constexpr std::string_view kFacilityLog = "updater";

void curl_ready() {
  static std::once_flag once;
  // curl_global_init has to come before any handle is made; the once flag makes the first caller
  // of scheme_of or get do it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One deleter with an overload for each libcurl type, so every CurlPtr frees its handle with the
// matching cleanup call.
struct CurlDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(char* text) const { curl_free(text); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

std::optional<std::string> scheme_of(const std::string& address) {
  curl_ready();
  const CurlPtr<CURLU> url(curl_url());
  // CURLU_NON_SUPPORT_SCHEME lets an address with any scheme parse, so it is refused for not being
  // https rather than for being unknown; an address that cannot be parsed gives none, which also
  // compares unequal to "https".
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return std::nullopt;
  return std::string(CurlPtr<char>(raw).get());
}

// A missing or null field is just absent; a field of another type also gives none but clears the
// caller's valid flag, which gathers every such fault until the whole manifest has been read.
std::optional<std::string> optional_string(const Json& object, const char* key, bool& valid) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    valid = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

ReleaseTarget read_target(const Json& object, bool& valid) {
  return {optional_string(object, "url", valid), optional_string(object, "signature", valid)};
}

struct Answer {
  long status = 0;
  std::string body;
};

struct Sink {
  std::string* body;
  CURL* handle;
  std::size_t limit;
  bool over_limit = false;
  // sized becomes true on the first call, so the announced length is looked up at most once per
  // transfer.
  bool sized = false;
};

// The first part sizes the buffer from the announced length, so that a large installer is never
// copied while it grows.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<Sink*>(target);
  const std::size_t bytes = size * count;
  if (!sink.sized) {
    sink.sized = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0 && static_cast<std::size_t>(announced) <= sink.limit)
      sink.body->reserve(static_cast<std::size_t>(announced));
  }
  if (sink.body->size() + bytes > sink.limit) {
    // Returning fewer bytes than were given makes libcurl abort the transfer; over_limit tells
    // this case apart from other write failures.
    sink.over_limit = true;
    return 0;
  }
  sink.body->append(data, bytes);
  return bytes;
}

struct Request {
  std::string url;
  std::string accept;
  const char* protocols;  // allowed for the first request
  std::size_t limit;
  // Empty means no overall limit, so the transfer is ended only by the low-speed rule or the
  // connection timeout.
  std::optional<std::chrono::seconds> total_timeout;
};

std::expected<Answer, std::string> get(const Request& request, const UpdaterOptions& options,
                                       const std::string& user_agent) {
  curl_ready();
  const CurlPtr<CURL> handle(curl_easy_init());
  if (!handle) return std::unexpected("the HTTP client could not be created");
  CurlPtr<curl_slist> headers(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  Answer answer;
  Sink sink{&answer.body, handle.get(), request.limit};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* easy = handle.get();
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Redirects, at most five, may only lead to https, even for a download first requested over
  // http.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  if (request.total_timeout)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout->count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
  // Lets libcurl refuse a body whose announced size already exceeds the limit; on_data catches a
  // body whose size was not announced.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limit));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  if (options.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file->c_str());
  // The desktop's settings have applied their own exceptions: no_proxy must not undo the choice.
  if (options.proxy_for) {
    if (const auto proxy = options.proxy_for(request.url)) {
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    }
  }
  const CURLcode result = curl_easy_perform(easy);
  // The limit is shown in whole MiB: 4 << 20 bytes prints as 4.
  if (sink.over_limit || result == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected("the download is larger than the limit of " + std::to_string(request.limit >> 20) +
                           " MiB");
  // The error buffer holds libcurl's detailed message when it wrote one; otherwise the code's
  // generic text is used.
  if (result != CURLE_OK)
    return std::unexpected(error_text[0] ? std::string(error_text) : curl_easy_strerror(result));
  // Any HTTP status counts as an answer here; each caller decides which statuses it accepts.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

std::string user_agent(const std::string& version) { return "kivo/" + version; }

}  // namespace

UpdaterOptions updater_client_options() {
  UpdaterOptions options;
  options.ca_file = platform::deployment_overrides().updater_ca_file;
  return options;
}

std::optional<ReleaseManifest> parse_release_manifest(std::string_view text) {
  // Parsed without exceptions: malformed JSON becomes a discarded value and gives none.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  bool valid = true;
  ReleaseManifest manifest;
  const auto version = optional_string(json, "version", valid);
  // The version is required and must be a semantic version, which check relies on when it
  // dereferences the parsed manifest version.
  if (!version || !parse_semver(*version)) return std::nullopt;
  manifest.version = *version;
  manifest.notes = optional_string(json, "notes", valid);
  manifest.pub_date = optional_string(json, "pub_date", valid);
  manifest.top_level = read_target(json, valid);
  // A platforms member that is present and not null must be an object whose entries are all
  // objects; any other shape rejects the whole manifest.
  if (const auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::nullopt;
    manifest.platforms.emplace();
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object()) return std::nullopt;
      manifest.platforms->emplace(key, read_target(entry, valid));
    }
  }
  if (!valid) return std::nullopt;
  return manifest;
}

std::expected<ReleaseTarget, std::string> select_target(const ReleaseManifest& manifest,
                                                        const std::vector<std::string>& targets) {
  ReleaseTarget chosen = manifest.top_level;
  if (manifest.platforms) {
    // The caller's order decides: with targets {"linux-x86_64-deb","linux-x86_64"} and both keys
    // present, the first one is taken; the top-level fields are used only when there is no
    // platforms object.
    const auto found =
        std::ranges::find_if(targets, [&](const auto& key) { return manifest.platforms->contains(key); });
    if (found == targets.end()) {
      if (targets.size() == 1)
        return std::unexpected("the platform `" + targets.front() +
                               "` was not found in the response `platforms` object");
      std::string tried;
      // Joins the keys with ", " for the message, so targets {"a","b"} read "a, b".
      for (const auto& key : targets) tried += (tried.empty() ? "" : ", ") + key;
      return std::unexpected("None of the fallback platforms `" + tried +
                             "` were found in the response `platforms` object");
    }
    chosen = manifest.platforms->find(*found)->second;
  }
  // Both fields must be set on the chosen entry; the top-level fields never fill in for a platform
  // entry.
  if (!chosen.url) return std::unexpected(std::string("the `url` field was not set on the updater response"));
  if (!chosen.signature)
    return std::unexpected(std::string("the `signature` field was not set on the updater response"));
  return chosen;
}

std::string status_with_reason(long status) {
  static const std::map<long, std::string_view> kReasons = {{200, "OK"},
                                                            {201, "Created"},
                                                            {202, "Accepted"},
                                                            {204, "No Content"},
                                                            {206, "Partial Content"},
                                                            {300, "Multiple Choices"},
                                                            {301, "Moved Permanently"},
                                                            {302, "Found"},
                                                            {303, "See Other"},
                                                            {304, "Not Modified"},
                                                            {307, "Temporary Redirect"},
                                                            {308, "Permanent Redirect"},
                                                            {400, "Bad Request"},
                                                            {401, "Unauthorized"},
                                                            {403, "Forbidden"},
                                                            {404, "Not Found"},
                                                            {405, "Method Not Allowed"},
                                                            {406, "Not Acceptable"},
                                                            {408, "Request Timeout"},
                                                            {409, "Conflict"},
                                                            {410, "Gone"},
                                                            {413, "Payload Too Large"},
                                                            {416, "Range Not Satisfiable"},
                                                            {426, "Upgrade Required"},
                                                            {429, "Too Many Requests"},
                                                            {500, "Internal Server Error"},
                                                            {501, "Not Implemented"},
                                                            {502, "Bad Gateway"},
                                                            {503, "Service Unavailable"},
                                                            {504, "Gateway Timeout"}};
  const auto found = kReasons.find(status);
  // Codes outside the table print bare: 404 gives "404 Not Found", and 418 gives "418".
  return std::to_string(status) + (found == kReasons.end() ? "" : " " + std::string(found->second));
}

std::expected<void, std::string> validate_endpoints(const context::UpdaterSection& section) {
  // Every endpoint must parse with the https scheme; an empty list passes.
  for (const auto& endpoint : section.endpoints)
    if (scheme_of(endpoint) != "https") return std::unexpected(std::string(kInsecureEndpoint));
  return {};
}

std::expected<Updater, std::string> Updater::build(const context::UpdaterSection& section,
                                                   std::string current_version,
                                                   std::vector<std::string> targets, UpdaterOptions options) {
  if (auto valid = validate_endpoints(section); !valid) return std::unexpected(valid.error());
  // Checked here so that check can dereference the parse of current_version_ without testing it
  // again.
  if (!parse_semver(current_version))
    return std::unexpected("the running version " + current_version + " is not a semantic version");
  Updater updater;
  updater.section_ = section;
  updater.current_version_ = std::move(current_version);
  updater.targets_ = std::move(targets);
  updater.options_ = std::move(options);
  return updater;
}

std::expected<std::optional<UpdateRecord>, std::string> Updater::check() const {
  std::optional<ReleaseManifest> manifest;
  std::optional<std::string> failure;
  for (const auto& endpoint : section_.endpoints) {
    // Manifest requests are capped at 4 MiB and limited to https even for the first request.
    const auto answer =
        get({endpoint, "application/json", "https", std::size_t{4} << 20, options_.check_timeout}, options_,
            user_agent(current_version_));
    if (!answer) {
      failure = answer.error();
      continue;
    }
    // 204 means there is no update and stops at once, without trying later endpoints.
    if (answer->status == 204) return std::nullopt;
    // Other non-2xx answers, and bodies that do not parse below, move on to the next endpoint
    // without touching failure; so when every endpoint fails, only the last transport error is
    // reported, and it takes the place of kNoValidManifest.
    if (answer->status < 200 || answer->status > 299) continue;
    manifest = parse_release_manifest(answer->body);
    if (manifest) break;
  }
  if (!manifest) return std::unexpected(failure.value_or(std::string(kNoValidManifest)));
  // Only a strictly newer version is offered; an equal or older manifest version, ignoring build
  // metadata, means no update.
  if (precedence(*parse_semver(manifest->version), *parse_semver(current_version_)) !=
      std::strong_ordering::greater)
    return std::nullopt;
  const auto target = select_target(*manifest, targets_);
  if (!target) return std::unexpected(target.error());
  return UpdateRecord{manifest->version, *target->url, *target->signature};
}

std::expected<std::string, std::string> Updater::download(const UpdateRecord& update) const {
  // An http download is allowed but logged; its redirects must still go to https, and verify
  // checks its bytes afterwards.
  if (scheme_of(update.download_url) != "https")
    log::warn(kFacilityLog, "the update is downloaded over an insecure connection: " + update.download_url);
  // No total timeout, so a large installer on a slow but steady link is not cut off; the low-speed
  // rule still applies.
  auto answer = get({update.download_url, "application/octet-stream", "http,https",
                     options_.max_download_bytes, std::nullopt},
                    options_, user_agent(current_version_));
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("Download request failed with status: " + status_with_reason(answer->status));
  return std::move(answer->body);
}

std::expected<void, std::string> Updater::verify(const UpdateRecord& update, std::string_view bytes) const {
  // The announced version given to the version rule is the manifest's version, carried in the
  // record.
  return verify_update(bytes, update.signature, section_.pubkey, update.version,
                       section_.require_signed_version);
}

}  // namespace kivo::updates
