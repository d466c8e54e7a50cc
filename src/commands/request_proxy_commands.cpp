/*
 * Forwards an allowlisted request from the page to the service. The method and path must pass
 * proxy::allowed_request, and the bearer token comes from app state. The answer is returned as its
 * status and raw body text, and each failure becomes a code-and-message object.
 */
#include <optional>
#include <string_view>

#include "commands/commands.h"
#include "core/app.h"
#include "core/state.h"
#include "service/api.h"
#include "service/request_proxy.h"

namespace kivo::commands {
namespace {

// Serves a refused path, a missing token and a failed send alike, from ApiError's code and text.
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

  // The path is checked before any token is read.
  if (!proxy::allowed_request(*method, *path))
    return std::unexpected(error_body(api::ApiError::not_allowed()));
  const AppState& state = app_state_of(app);
  const auto token = api::bearer_token(state);
  if (!token) return std::unexpected(error_body(token.error()));
  const auto answer = api::send_request(*state.http, *method, *path, *token,
                                        body.is_null() ? std::nullopt : std::optional<Json>(body));
  if (!answer) return std::unexpected(error_body(answer.error()));
  Json result;
  // Non-2xx answers are still returned as data, with their status.
  result["status"] = answer->status;
  result["body"] = answer->body;
  return result;
}

}  // namespace kivo::commands
