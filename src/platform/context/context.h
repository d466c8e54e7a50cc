// The application context: the build-time description of the program that everything else starts
// from. Identity, the page's content security policy, the updater section, which window may call
// which command, and the embedded page files (brotli-compressed, decompressed on request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::context {

struct Identity {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::string description;
};

struct UpdaterSection {
  std::vector<std::string> endpoints;
  std::string pubkey;
  bool require_signed_version = true;
};

// One embedded page file as the build wrote it.
struct EmbeddedAsset {
  std::string_view key;  // "/index.html"
  std::string_view mime;
  std::span<const std::uint8_t> compressed;
  std::size_t plain_size;
};

// Commands of the host itself (not of the program) that pages may call through the bridge.
inline constexpr std::string_view kEventListen = "event:listen";
inline constexpr std::string_view kEventUnlisten = "event:unlisten";
inline constexpr std::string_view kWindowStartDragging = "window:start_dragging";

class AppContext {
 public:
  Identity identity;
  std::string content_security_policy;  // the policy of every page but the entry page
  std::string entry_page_policy;        // the entry page's policy: script-src also names its script hash
  std::optional<UpdaterSection> updater;
  std::map<std::string, std::set<std::string>, std::less<>> permissions;  // command -> windows

  // Whether `window` may call `command`; everything not in the table is refused.
  bool allows(std::string_view window, std::string_view command) const;

  const EmbeddedAsset* find_asset(std::string_view key) const;
  // The plain bytes of an asset; none when the key is unknown or the stored stream is damaged.
  std::optional<std::string> read_asset(std::string_view key) const;
  std::span<const EmbeddedAsset> assets;
};

// Written at build time from the page's build output (tools/embed_assets.mjs).
namespace generated {
std::span<const EmbeddedAsset> assets();
std::string_view entry_script_hash();  // 'sha256-...' of the entry page's module script
// From content_security_policy.txt beside this header, which the page's browser tests serve too.
std::string_view content_security_policy();
}  // namespace generated

// The updater section of a release channel: none unless both the manifest address and the public
// key are given.
std::optional<UpdaterSection> release_channel(std::string_view endpoint, std::string_view pubkey);

// Builds the context from the generated data, the program's commands callable from "main" only.
// Throws only when that data is broken.
AppContext build_context(std::span<const std::string_view> program_commands);

}  // namespace kivo::context
