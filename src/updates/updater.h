// The updater facility: the release check, the installer download and its signature check, with an
// HTTP client of its own (never the service client).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/proxy.h"

namespace kivo::updates {

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoValidManifest = "Could not fetch a valid release JSON from the remote";
inline constexpr std::size_t kMaxInstallerBytes = std::size_t{512} * 1024 * 1024;

struct UpdaterOptions {
  std::optional<std::filesystem::path> ca_file;  // trust only this CA bundle (test builds)
  std::size_t max_download_bytes = kMaxInstallerBytes;
  std::chrono::seconds connect_timeout{8};
  std::chrono::seconds check_timeout{30};
  // A download slower than this many bytes per second for `low_speed_time` is given up.
  long low_speed_limit = 1024;
  std::chrono::seconds low_speed_time{60};
  // The proxy for each request's address (the desktop's settings); none, or no function, leaves
  // libcurl to the proxy environment variables.
  platform::ProxyLookup proxy_for;
};

// The options of the program's updater: the system's trust store, or the deployment's CA file.
UpdaterOptions updater_client_options();

// One entry of the manifest's `platforms`, or its top-level fields.
struct ReleaseTarget {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct ReleaseManifest {
  std::string version;  // a semantic version
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, ReleaseTarget, std::less<>>> platforms;
  ReleaseTarget top_level;
};

// None when the text is not a release manifest (not JSON, no semantic `version`, wrong types).
std::optional<ReleaseManifest> parse_release_manifest(std::string_view text);

// The download address and signature for the first of `targets` found (or the top-level fields
// when the manifest has no `platforms`); the facility's message when there is none.
std::expected<ReleaseTarget, std::string> select_target(const ReleaseManifest& manifest,
                                                        const std::vector<std::string>& targets);

// "404 Not Found"; the number alone for a status outside the table.
std::string status_with_reason(long status);

struct UpdateRecord {
  std::string version;
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
};

class Updater {
 public:
  // Refuses an endpoint that is not https with kInsecureEndpoint.
  static std::expected<Updater, std::string> build(const context::UpdaterSection& section,
                                                   std::string current_version,
                                                   std::vector<std::string> targets, UpdaterOptions options);

  // None: no newer release.
  std::expected<std::optional<UpdateRecord>, std::string> check() const;
  // The whole installer, in one buffer sized from the announced length.
  std::expected<std::string, std::string> download(const UpdateRecord& update) const;
  std::expected<void, std::string> verify(const UpdateRecord& update, std::string_view bytes) const;

 private:
  Updater() = default;
  context::UpdaterSection section_;
  std::string current_version_;
  std::vector<std::string> targets_;
  UpdaterOptions options_;
};

// kInsecureEndpoint when any endpoint is not an https address.
std::expected<void, std::string> validate_endpoints(const context::UpdaterSection& section);

}  // namespace kivo::updates
