/*
 * Assembles the `AppContext` from the generated build data and the deployment overrides. The entry
 * page's policy is the shared policy with the entry script's hash added after "script-src 'self'".
 * Program commands are allowed only from "main", dragging only from "main", and event listen and
 * unlisten from both "main" and "toast". The updater section comes from the build constants unless
 * a deployment override replaces it, and the version can be overridden the same way. Assets are
 * looked up by key and decompressed again on each read.
 */
#include "platform/context/context.h"

#include <brotli/decode.h>

#include <stdexcept>

#include "platform/deployment.h"

namespace kivo::context {
namespace {

// The page loads only its own files, runs only its own script, may use inline styles (components
// carry their CSS) and data: images, and makes no network request: it reaches the native side
// through the host's message handler, which needs no connect source.
std::string entry_policy(std::string_view script_hash) {
  std::string policy(generated::content_security_policy());
  const std::string directive = "script-src 'self'";
  // The hash goes right after the directive, e.g. "script-src 'self'; …" becomes "script-src
  // 'self' 'sha256-...'; …".
  policy.insert(policy.find(directive) + directive.size(), " " + std::string(script_hash));
  return policy;
}

}  // namespace

bool AppContext::allows(std::string_view window, std::string_view command) const {
  // The map's transparent comparator allows lookup by `string_view`. The window sets do not have
  // one, so the window name is converted to a string.
  const auto entry = permissions.find(command);
  return entry != permissions.end() && entry->second.contains(std::string(window));
}

// A linear search that returns the first asset with a matching key.
const EmbeddedAsset* AppContext::find_asset(std::string_view key) const {
  for (const auto& asset : assets) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

std::optional<std::string> AppContext::read_asset(std::string_view key) const {
  const EmbeddedAsset* asset = find_asset(key);
  if (!asset) return std::nullopt;
  // The buffer is sized to the recorded plain size. A stream that decodes to a different length,
  // or fails, gives none.
  std::string plain(asset->plain_size, '\0');
  std::size_t decoded = plain.size();
  const auto result = BrotliDecoderDecompress(asset->compressed.size(), asset->compressed.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->plain_size) return std::nullopt;
  return plain;
}

std::optional<UpdaterSection> release_channel(std::string_view endpoint, std::string_view pubkey) {
  // An empty endpoint or key means no updater.
  if (endpoint.empty() || pubkey.empty()) return std::nullopt;
  UpdaterSection section;
  section.endpoints = {std::string(endpoint)};
  section.pubkey = std::string(pubkey);
  section.require_signed_version = true;
  return section;
}

AppContext build_context(std::span<const std::string_view> program_commands) {
  AppContext context;
  context.identity = {"Kivo", "kivo", KIVO_VERSION, "app.kivo.desktop", "Kivo desktop launcher"};
  context.content_security_policy = std::string(generated::content_security_policy());
  context.entry_page_policy = entry_policy(generated::entry_script_hash());
  context.assets = generated::assets();
  // Without the entry page the program cannot start, so this is the one place that throws.
  if (!context.find_asset("/index.html")) throw std::runtime_error("the embedded page has no /index.html");

  // Host commands are assigned after the program's, so one with the same name ends with the host's
  // window set.
  for (const auto command : program_commands) context.permissions[std::string(command)] = {"main"};
  context.permissions[std::string(kWindowStartDragging)] = {"main"};
  context.permissions[std::string(kEventListen)] = {"main", "toast"};
  context.permissions[std::string(kEventUnlisten)] = {"main", "toast"};
  context.updater = release_channel(KIVO_UPDATER_ENDPOINT, KIVO_UPDATER_PUBKEY);
  const auto deployment = platform::deployment_overrides();
  // The override replaces the build's channel as a whole; an override with an empty endpoint or
  // key leaves no updater.
  if (deployment.release_channel)
    context.updater =
        release_channel(deployment.release_channel->endpoint, deployment.release_channel->pubkey);
  if (deployment.version) context.identity.version = *deployment.version;
  return context;
}

}  // namespace kivo::context
