/*
 * Lets the page reach a fixed set of service endpoints through the app. allowed_request checks the
 * method and slash-separated path against that set. api_request then forwards the call with the
 * stored bearer token and returns the status and raw body, or a code-and-message object on any
 * failure.
 */
#include "commands/request_proxy.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "commands/api.h"
#include "commands/commands.h"

namespace kivo::proxy {
namespace {

constexpr std::size_t kMaxIdentifierBytes = 64;

std::vector<std::string_view> split_at_slashes(std::string_view path) {
  std::vector<std::string_view> pieces;
  // Empty pieces are kept: "/v1/manifest" splits into "", "v1" and "manifest", while a trailing
  // slash adds an empty last piece, so "/v1/manifest/" matches nothing.
  for (const auto piece : std::views::split(path, '/')) pieces.emplace_back(piece.begin(), piece.end());
  return pieces;
}

}  // namespace

// Accepts only ASCII letters, digits, dash and underscore, 1 to 64 bytes, so no dot or slash can
// pass.
bool valid_identifier(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIdentifierBytes && std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool allowed_request(std::string_view method, std::string_view path) {
  const auto pieces = split_at_slashes(path);
  const auto is = [&](std::initializer_list<std::string_view> expected) {
    return std::ranges::equal(pieces, expected);
  };
  // Matches only the exact path; "/v1/resolve?x" has a different last piece and is refused.
  if (method == "POST") return is({"", "v1", "resolve"});
  if (method != "GET") return false;
  if (is({"", "v1", "manifest"})) return true;
  // Example: "/v1/catalogs/c-1/snapshot" splits into five pieces with "c-1" as the identifier, and
  // is allowed.
  return pieces.size() == 5 && pieces[0].empty() && pieces[1] == "v1" && pieces[2] == "catalogs" &&
         valid_identifier(pieces[3]) && pieces[4] == "snapshot";
}

}  // namespace kivo::proxy

namespace kivo::commands {
namespace {

Json error_body(const api::ApiError& error) {
  Json body;  // sorted: "code" before "message"
  body["code"] = error.code();
  body["message"] = error.text();
  return body;
}

}  // namespace

CommandResult api_request(App& app, const Json& args) {
  constexpr std::string_view kCommand = "api_request";
  const auto method = arg_string(args, kCommand, "method");
  if (!method) return std::unexpected(method.error());
  const auto path = arg_string(args, kCommand, "path");
  if (!path) return std::unexpected(path.error());
  const Json body = arg_value(args, "body");

  // The allowlist is checked before the token is fetched, so a refused request never reads
  // credentials.
  if (!proxy::allowed_request(*method, *path))
    return std::unexpected(error_body(api::ApiError::not_allowed()));
  const AppState& state = app_state_of(app);
  const auto token = api::bearer_token(state);
  if (!token) return std::unexpected(error_body(token.error()));
  // A null body is forwarded as no body at all.
  const auto answer = api::send_request(*state.http, *method, *path, *token,
                                        body.is_null() ? std::nullopt : std::optional<Json>(body));
  if (!answer) return std::unexpected(error_body(answer.error()));
  Json result;
  // Any status the service answers is returned as data; only a refused path, a missing token or a
  // failed send become errors.
  result["status"] = answer->status;
  result["body"] = answer->body;
  return result;
}

}  // namespace kivo::commands
