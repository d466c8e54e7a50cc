/*
 * Cleans raw error details into reports, turns them into a one-line summary or JSON, reads stored
 * crash records back, and sends them. One report_json template yields both JSON forms: an ordered
 * object keeps field order for the crash record, and a plain one sorts keys for upload. Sending
 * checks the user's setting, then claims a slot in SentReports keyed by name and first frame, then
 * uploads on a background task.
 */
#include "service/error_reports.h"

#include <algorithm>
#include <memory>

#include "core/app.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "service/api.h"

namespace kivo::reports {
namespace {

constexpr std::size_t kMaxNameBytes = 60;
constexpr std::size_t kMaxCodeBytes = 60;
constexpr std::size_t kMaxFrameBytes = 200;
constexpr std::size_t kMaxFrames = 20;

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The first byte must be an ASCII letter, and later bytes may also be digits, '_', '.' or '$':
// "TypeError" passes, while "2Error" or a 61-byte name fails.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || !ascii_letter(name.front())) return false;
  return std::ranges::all_of(name.substr(1),
                             [](char c) { return ascii_letter(c) || ascii_digit(c) || in_set(c, "_.$"); });
}

// Only lower-case letters, digits, '/', '_' and '-' are allowed, so "net/timeout" passes and "Net"
// fails.
bool valid_code(std::string_view code) {
  return !code.empty() && code.size() <= kMaxCodeBytes && std::ranges::all_of(code, [](char c) {
    return (c >= 'a' && c <= 'z') || ascii_digit(c) || in_set(c, "/_-");
  });
}

bool valid_frame(std::string_view frame) {
  return !frame.empty() && frame.size() <= kMaxFrameBytes && std::ranges::all_of(frame, [](char c) {
    return ascii_letter(c) || ascii_digit(c) || in_set(c, "_$.<>()[]/:@ -");
  });
}

// Two reports count as the same when their name and first frame match; a report without frames
// keys as "name|".
std::string report_key(const ErrorReport& report) {
  return report.name + "|" + (report.frames.empty() ? std::string() : report.frames.front());
}

template <class Json>
Json report_json(const ErrorReport& report) {
  Json json;
  json["app"] = report.app;
  json["version"] = report.version;
  json["platform"] = report.platform;
  json["kind"] = report.kind;
  json["name"] = report.name;
  if (report.code) json["code"] = *report.code;
  json["frames"] = report.frames;
  return json;
}

}  // namespace

ErrorReport build_error_report(std::string_view kind, std::string_view name,
                               const std::optional<std::string>& code,
                               const std::vector<std::string>& frames) {
  // Bad input never fails the build: an invalid name stays "Error", an invalid code is left out,
  // and invalid frames are skipped one by one.
  ErrorReport report{"desktop", KIVO_VERSION, "linux", std::string(kind), "Error", std::nullopt, {}};
  if (valid_name(name)) report.name = std::string(name);
  if (code && valid_code(*code)) report.code = *code;
  for (const auto& frame : frames) {
    // The limit counts kept frames, not input frames: with 25 valid frames the loop stops once 20
    // are kept.
    if (report.frames.size() == kMaxFrames) break;
    if (valid_frame(frame)) report.frames.push_back(frame);
  }
  return report;
}

std::string format_error_report(const ErrorReport& report) {
  std::string summary = report.name;
  if (report.code) summary += " (" + *report.code + ")";
  summary += " ";
  if (!report.frames.empty()) summary += report.frames.front();
  return summary;
}

std::string serialize_crash_record(const ErrorReport& report) {
  return report_json<nlohmann::ordered_json>(report).dump();
}

std::string serialize_upload(const ErrorReport& report) { return report_json<nlohmann::json>(report).dump(); }

std::optional<ErrorReport> parse_crash_record(std::string_view text) {
  // Exceptions are turned off, so malformed text gives a discarded value, which is not an object
  // and yields none.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto text_field = [&](const char* key) -> std::optional<std::string> {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  ErrorReport report;
  for (auto [key, target] : {std::pair{"app", &report.app}, std::pair{"version", &report.version},
                             std::pair{"platform", &report.platform}, std::pair{"kind", &report.kind},
                             std::pair{"name", &report.name}}) {
    auto value = text_field(key);
    if (!value) return std::nullopt;
    *target = std::move(*value);
  }
  // An absent or null code leaves the field empty, and any other type rejects the whole record.
  if (json.contains("code")) {
    const auto& code = json["code"];
    if (!code.is_null() && !code.is_string()) return std::nullopt;
    if (code.is_string()) report.code = code.get<std::string>();
  }
  const auto frames = json.find("frames");
  if (frames == json.end() || !frames->is_array()) return std::nullopt;
  for (const auto& frame : *frames) {
    if (!frame.is_string()) return std::nullopt;
    report.frames.push_back(frame.get<std::string>());
  }
  return report;
}

bool SentReports::claim(const ErrorReport& report) {
  const std::string key = report_key(report);
  // The lookup and the push happen under one lock, so two threads cannot both claim the same key.
  std::lock_guard lock(mutex_);
  if (keys_.size() >= kLimit || std::ranges::find(keys_, key) != keys_.end()) return false;
  keys_.push_back(key);
  return true;
}

SentReports& process_sent_reports() {
  static SentReports sent;
  return sent;
}

void send_error_report(App& app, ErrorReport report, SentReports& sent) {
  AppState& state = app_state_of(app);
  if (!state.settings.get().error_reports) return;
  if (!sent.claim(report)) return;
  std::shared_ptr<api::HttpClient> client = state.http;
  if (!client) return;
  // The report and the shared client are moved into the task, so the upload owns both after this
  // call returns.
  app.tasks().spawn(
      [report = std::move(report), client = std::move(client)] { upload_error_report(report, *client); });
}

void upload_error_report(const ErrorReport& report, const api::HttpClient& client) {
  // The serialized upload is parsed back into a JSON value to serve as the request body; a failed
  // send is only logged.
  const auto body = nlohmann::ordered_json::parse(serialize_upload(report));
  const auto sent = api::send_request(client, "POST", "/v1/client-error", std::nullopt, body);
  if (!sent) log::warn(log::kSupport, "error report not sent: " + sent.error().text());
}

}  // namespace kivo::reports
