// Error reports: the cleaned report the service receives and the crash record holds, its one-line
// summary, and the sender that uploads at most five distinct reports per run while the user allows it.
#pragma once

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {
class App;
}

namespace kivo::api {
class HttpClient;
}

namespace kivo::reports {

struct ErrorReport {
  std::string app;
  std::string version;
  std::string platform;
  std::string kind;  // "error" from the page, "crash" for a crash
  std::string name;
  std::optional<std::string> code;
  std::vector<std::string> frames;

  bool operator==(const ErrorReport&) const = default;
};

ErrorReport build_error_report(std::string_view kind, std::string_view name,
                               const std::optional<std::string>& code,
                               const std::vector<std::string>& frames);
// "name (code) first-frame"; without code and frames the name and one blank.
std::string format_error_report(const ErrorReport& report);

// The crash record's form: compact, keys in field order, `code` only when present.
std::string serialize_crash_record(const ErrorReport& report);
// The upload's form: a generic object, so its keys go out sorted.
std::string serialize_upload(const ErrorReport& report);
// A stored record: every key but `code` required, other keys ignored.
std::optional<ErrorReport> parse_crash_record(std::string_view text);

// The report keys handed to an upload in this run; at most five, never emptied.
class SentReports {
 public:
  static constexpr std::size_t kLimit = 5;
  // True when the key is new and a slot was free; the slot is then spent.
  bool claim(const ErrorReport& report);

 private:
  std::mutex mutex_;
  std::vector<std::string> keys_;
};

SentReports& process_sent_reports();

// Uploads the report in the background while `errorReports` is on; never fails.
void send_error_report(App& app, ErrorReport report, SentReports& sent = process_sent_reports());
void upload_error_report(const ErrorReport& report, const api::HttpClient& client);

}  // namespace kivo::reports
