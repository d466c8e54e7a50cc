/*
 * Signs the device in by pairing. pairing_start makes a local secret, sends only its SHA-256 to
 * the service, keeps the returned pairing id with the secret in shared state, and opens the
 * verification page in the browser. pairing_poll then sends the id and the raw secret. An approved
 * answer carries the device credential, which is saved to the credential store and into state.
 * After that the pending pairing is cleared and the account change is announced. Answers are read
 * strictly, and each error sentence names the missing or mistyped field.
 */
#include <array>
#include <span>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/app.h"
#include "core/digest.h"
#include "core/events.h"
#include "core/links.h"
#include "core/state.h"
#include "core/text.h"
#include "service/api.h"
#include "service/pairing.h"
#include "updates/updates.h"

namespace kivo::commands {
namespace {

using Reader = std::expected<Json, std::string>;

// Example: "status" gives "missing field `status`".
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// Reads the named members of an object (other members ignored, none repeated) or the array of them.
std::expected<std::vector<nlohmann::json>, std::string> read_record(
    std::string_view body, std::span<const std::string_view> fields) {
  auto json = text::parse_record_json(body, fields);
  if (!json) return std::unexpected(json.error());
  std::vector<nlohmann::json> values;
  // The array form is taken positionally, so its elements must follow the order of fields.
  if (json->is_array()) {
    // Example: three elements against five fields gives "invalid length 3, expected 5 elements".
    if (json->size() != fields.size()) {
      return std::unexpected("invalid length " + std::to_string(json->size()) + ", expected " +
                             std::to_string(fields.size()) + " elements");
    }
    return std::vector<nlohmann::json>(json->begin(), json->end());
  }
  if (!json->is_object()) return std::unexpected(text::invalid_type(*json, "a map"));
  // Values are collected in the order of fields, not of the object, so callers index both forms
  // the same way.
  for (const auto field : fields) {
    const auto found = json->find(std::string(field));
    if (found == json->end()) return std::unexpected(missing_field(field));
    values.push_back(*found);
  }
  return values;
}

std::expected<Json, std::string> read_pairing_started(std::string_view body) {
  static constexpr std::array<std::string_view, 5> kFields = {"pairingId", "userCode", "verificationUrl",
                                                              "expiresAt", "intervalSeconds"};
  auto values = read_record(body, kFields);
  if (!values) return std::unexpected(values.error());
  Json started;
  // The first four fields are strings copied under their own names. The fifth, intervalSeconds,
  // must be an unsigned integer, so a negative or fractional value is rejected.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(*values)[i].is_string()) return std::unexpected(text::invalid_type((*values)[i], "a string"));
    started[std::string(kFields[i])] = (*values)[i].get<std::string>();
  }
  if (!(*values)[4].is_number_unsigned()) return std::unexpected(text::invalid_type((*values)[4], "u64"));
  started["intervalSeconds"] = (*values)[4].get<std::uint64_t>();
  return started;
}

std::string start_failure(const api::ApiResponse& answer) {
  if (answer.status == 429) return "Too many sign-in attempts. Try again in a few minutes.";
  if (answer.status == 426) {
    // Parsed without exceptions. A body that is not JSON, or has no string message, falls back to
    // the fixed sentence.
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    if (json.is_object() && json.contains("message") && json["message"].is_string()) {
      return json["message"].get<std::string>();
    }
    return "This version of Kivo is out of date.";
  }
  // Example: status 503 gives "Sign-in could not start (503)."
  return "Sign-in could not start (" + std::to_string(answer.status) + ").";
}

CommandResult fail(std::string sentence) { return std::unexpected(Json(std::move(sentence))); }

}  // namespace

CommandResult pairing_start(App& app, const Json&) {
  AppState& state = app_state_of(app);
  // Without a store the approval could not be kept: better to say so before the user approves.
  if (auto usable = pairing::check_credential_store(app.platform().credentials.get()); !usable)
    return fail(usable.error());
  // The raw secret stays on the device until a poll; the start request carries only its hash.
  std::string secret = pairing::make_secret();
  const nlohmann::json body = {{"appVersion", KIVO_VERSION},
                               {"deviceName", pairing::device_name(*app.platform().system)},
                               {"platform", "linux"},
                               {"secretHash", digest::sha256_hex(secret)}};
  // Sent without a bearer token, since no credential exists yet.
  const auto answer = api::send_request(*state.http, "POST", "/v1/pairing/start", std::nullopt, Json(body));
  if (!answer) return fail(answer.error().text());
  // An out-of-date client looks for its update in the background; the page shows the sentence.
  if (answer->status == 426) updates::update_check_task(app);
  // Any status other than 200 ends here, including 426 after its update check was started.
  if (answer->status != 200) return fail(start_failure(*answer));
  auto started = read_pairing_started(answer->body);
  if (!started) return fail(started.error());
  // Stored before the link is checked or the browser opened, so polling can still finish this
  // pairing if the browser fails to open. It also replaces any earlier pending pairing.
  state.pairing.set(PendingPairing{(*started)["pairingId"].get<std::string>(), std::move(secret)});
  const auto link = links::check_link((*started)["verificationUrl"].get<std::string>());
  if (!link) return fail(link.error());
  if (const auto opened = app.opener().open_url(*link); !opened) {
    return fail("Could not open the browser: " + opened.error());
  }
  // The page receives all five fields, including intervalSeconds for its polling pace.
  return *started;
}

namespace {

// The approved answer's credential.
std::expected<credentials::Credentials, std::string> read_approval(const nlohmann::json& answer) {
  // Presence is checked for every key before any type is checked, so a missing key is reported
  // ahead of a wrong type elsewhere.
  for (const char* key : {"deviceId", "deviceToken", "account"}) {
    if (!answer.contains(key)) return std::unexpected(missing_field(key));
  }
  const auto& account = answer["account"];
  if (!account.is_object()) return std::unexpected(text::invalid_type(account, "struct Account"));
  for (const char* key : {"uid", "email"}) {
    if (!account.contains(key)) return std::unexpected(missing_field(key));
  }
  for (const auto* value :
       {&answer["deviceId"], &answer["deviceToken"], &account["uid"], &account["email"]}) {
    if (!value->is_string()) return std::unexpected(text::invalid_type(*value, "a string"));
  }
  return credentials::Credentials{answer["deviceId"].get<std::string>(),
                                  answer["deviceToken"].get<std::string>(), account["uid"].get<std::string>(),
                                  account["email"].get<std::string>()};
}

// Holds the status read from a poll answer, with the credential taken from an approved one.
struct PollOutcome {
  pairing::PairingStatus status;
  std::optional<credentials::Credentials> credential;  // with Approved only
};

// The variant named by "status", the approved one with its credential.
std::expected<PollOutcome, std::string> read_poll_response(std::string_view body) {
  using pairing::PairingStatus;
  const auto parsed = text::parse_record_json(body, {});
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& json = *parsed;
  if (!json.is_object())
    return std::unexpected(text::invalid_type(json, "internally tagged enum PollResponse"));
  if (!json.contains("status")) return std::unexpected(missing_field("status"));
  const auto& status = json["status"];
  // A status that is not a string is looked up as an empty name. If that names no status, the
  // error quotes the raw JSON through dump.
  const std::string name = status.is_string() ? status.get<std::string>() : std::string();
  const auto named = pairing::pairing_status_named(name);
  // Pending, denied and expired need nothing more from the body; only approved must carry the
  // credential fields.
  if (named && *named != PairingStatus::Approved) return PollOutcome{*named, std::nullopt};
  if (named) {
    auto credential = read_approval(json);
    if (!credential) return std::unexpected(credential.error());
    return PollOutcome{*named, std::move(*credential)};
  }
  return std::unexpected("unknown variant `" + (status.is_string() ? name : status.dump()) +
                         "`, expected one of `pending`, `denied`, `expired`, `approved`");
}

}  // namespace

CommandResult pairing_poll(App& app, const Json&) {
  AppState& state = app_state_of(app);
  const auto pending = state.pairing.get();
  // A poll with no pairing from a successful start fails here.
  if (!pending) return fail("No sign-in is in progress.");
  // The pending value is copied out of state, so the check below uses this poll's pairing id even
  // if a new start replaces the pairing meanwhile.
  const nlohmann::json body = {{"pairingId", pending->pairing_id}, {"secret", pending->secret}};
  const auto answer = api::send_request(*state.http, "POST", "/v1/pairing/poll", std::nullopt, Json(body));
  if (!answer) return fail(answer.error().text());
  using pairing::PairingStatus;
  // The service's rate limit: not decided yet.
  if (answer->status == 429) return Json(pairing::pairing_status_name(PairingStatus::Pending));
  // Any other failing status leaves the pending pairing in place, so a later poll can try again.
  if (answer->status != 200) return fail("Sign-in failed (" + std::to_string(answer->status) + ").");
  auto outcome = read_poll_response(answer->body);
  if (!outcome) return fail(outcome.error());
  auto& [status, credential] = *outcome;
  const Json answered(pairing::pairing_status_name(status));
  // Pending leaves the pairing held for the next poll.
  if (status == PairingStatus::Pending) return answered;
  if (credential) {
    // The credential is saved to the platform store before state is updated. A failed save returns
    // early, so the pairing stays pending and the credential stays out of state.
    if (auto saved = pairing::save_credentials(app.platform().credentials.get(), *credential); !saved) {
      return fail(saved.error());
    }
    state.credentials.set(std::move(credential));
  }
  // A newer start may have replaced the pairing this poll was about: that one stays.
  state.pairing.with([&](std::optional<PendingPairing>& held) {
    if (held && held->pairing_id == pending->pairing_id) held.reset();
  });
  // Denied and expired clear the pairing but announce nothing; the result of the emit is ignored.
  if (status == PairingStatus::Approved) (void)emit_to_main(app, "account:changed");
  return answered;
}

}  // namespace kivo::commands
