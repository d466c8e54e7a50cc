/*
 * Turns an interface error sent by the page into a report. The `error` argument is checked field
 * by field, logged as a warning in its formatted form, and passed to the reporting service. The
 * command answers null once the report is handed off.
 */
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/log.h"
#include "core/text.h"
#include "service/error_reports.h"

namespace kivo::commands {
namespace {

// The page's error: an object with `name`, optional `code` and `frames`, or an array of the three.
std::expected<reports::ErrorReport, Json> read_interface_error(const Json& value) {
  // Every rejection is reported against the report_error command's `error` argument, with the
  // given reason.
  const auto bad = [](const std::string& reason) {
    return std::unexpected(invalid_arg("report_error", "error", reason));
  };
  Json name, code, frames;
  if (value.is_object()) {
    if (!value.contains("name")) return bad("missing field `name`");
    if (!value.contains("frames")) return bad("missing field `frames`");
    name = value["name"];
    // An object without `code` is treated like one whose `code` is null.
    code = value.contains("code") ? value["code"] : Json(nullptr);
    frames = value["frames"];
  } else if (value.is_array() && value.size() == 3) {
    name = value[0];
    code = value[1];
    frames = value[2];
  } else {
    return bad(text::invalid_type(value, "struct InterfaceError"));
  }
  if (!name.is_string()) return bad(text::invalid_type(name, "a string"));
  if (!code.is_null() && !code.is_string()) return bad(text::invalid_type(code, "a string or null"));
  if (!frames.is_array()) return bad(text::invalid_type(frames, "a sequence"));
  std::vector<std::string> frame_texts;
  // The first frame that is not a string fails the whole report; no frame is skipped.
  for (const auto& frame : frames) {
    if (!frame.is_string()) return bad(text::invalid_type(frame, "a string"));
    frame_texts.push_back(frame.get<std::string>());
  }
  const std::optional<std::string> code_text =
      code.is_string() ? std::optional(code.get<std::string>()) : std::nullopt;
  return reports::build_error_report("error", name.get<std::string>(), code_text, frame_texts);
}

}  // namespace

CommandResult report_error(App& app, const Json& args) {
  auto report = read_interface_error(arg_value(args, "error"));
  if (!report) return std::unexpected(report.error());
  // The report is formatted and logged before it is moved into send_error_report.
  log::warn(log::kCommands, "interface error: " + reports::format_error_report(*report));
  reports::send_error_report(app, std::move(*report));
  return nullptr;
}

}  // namespace kivo::commands
