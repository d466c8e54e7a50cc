/*
 * Gathers facts about this installation into one text and copies it to the clipboard.
 * copy_support_details checks the page's optional "sync" argument, then fills a SupportFacts from
 * the app state, the settings, the update status, the platform and the log folder. support_text
 * renders one line per fact, then a blank line, a heading and the log tail. The os-release helpers
 * read shell-style KEY=value assignments to describe the system. The log helpers read kivo.log
 * and, when it is short, kivo.old.log ahead of it.
 */
#include "commands/support.h"

#include <map>

#include "commands/commands.h"
#include "core/app.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/state.h"
#include "core/text.h"
#include "launcher/clipboard.h"
#include "platform/system.h"
#include "service/api.h"

namespace kivo::support {
namespace {

// This build's packaging writes no installer marker into the program.
constexpr std::string_view kInstallKind = "not installed by an Kivo installer";

// A value as a shell would read it: quotes removed, and within double quotes a backslash escapes
// the character after it.
std::string os_release_value(std::string_view raw) {
  // A value counts as quoted only when it has at least two characters and starts and ends with the
  // same quote. For example, 'abc is left exactly as written.
  const bool quoted =
      raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front();
  if (!quoted) return std::string(raw);
  const bool escapes = raw.front() == '"';
  raw = raw.substr(1, raw.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Inside double quotes a backslash is dropped and the character after it is kept, so "a\"b"
    // gives a"b. A backslash in the last position is kept as it is. Single quotes have no escapes.
    if (escapes && raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

// The assignments with a non-empty value; comments and other lines are skipped.
std::map<std::string, std::string, std::less<>> os_release_fields(std::string_view text) {
  std::map<std::string, std::string, std::less<>> fields;
  for (const std::string& line : split_lines(text)) {
    const auto equals = line.find('=');
    // Lines starting with '#', lines with no '=' and lines with an empty key are skipped. The key
    // is not trimmed.
    if (line.starts_with('#') || equals == std::string::npos || equals == 0) continue;
    std::string value = os_release_value(std::string_view(line).substr(equals + 1));
    // A later assignment of the same key replaces an earlier one. A value that is empty after
    // unquoting, such as NAME="", is dropped, so linux_description falls back to the next field.
    if (!value.empty()) fields.insert_or_assign(line.substr(0, equals), std::move(value));
  }
  return fields;
}

// The file's lines; none when it is missing, unreadable or not UTF-8.
std::vector<std::string> log_file_lines(const std::filesystem::path& log_dir, std::string_view name) {
  const auto text = files::read_file_in_dir(log_dir, name, files::kLogFileBytes);
  // The outer check catches a failed read: a bad name, an I/O error or invalid UTF-8. The inner
  // check catches a missing file. Both give no lines.
  if (!text || !*text) return {};
  return split_lines(**text);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  // For example, {"a","b"} with ", " gives "a, b", and an empty list gives "".
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : "") + parts[i];
  return out;
}

std::string on_off(bool on) { return on ? "on" : "off"; }

std::string shortcut_line(const settings::DeviceSettings& settings, bool launch_at_login) {
  return "Shortcut: " + settings.shortcut +
         " \u00b7 Insert: " + settings::insert_method_name(settings.insert_method) +
         " \u00b7 Start at login: " + on_off(launch_at_login);
}

bool launch_at_login_enabled(App& app) {
  auto* facility = app.platform().launch_at_login.get();
  // A missing facility is fatal. An error from is_enabled is reported as off.
  if (!facility) fatal("the launch-at-login facility is registered before any command runs");
  return facility->is_enabled().value_or(false);
}

}  // namespace

std::optional<std::string> usable_sync_text(const std::optional<std::string>& sync) {
  // The line is rejected when it is absent, longer than kLongestSyncText bytes, or contains CR or
  // LF, so it cannot break the one-line layout. A 201-byte value makes support_text show "not
  // reported".
  if (!sync || sync->size() > kLongestSyncText || sync->find_first_of("\n\r") != std::string::npos) {
    return std::nullopt;
  }
  return sync;
}

std::string linux_description(std::string_view os_release) {
  const auto fields = os_release_fields(os_release);
  const auto field = [&](std::string_view key) -> std::optional<std::string> {
    const auto found = fields.find(key);
    return found == fields.end() ? std::nullopt : std::optional(found->second);
  };
  // Without PRETTY_NAME, the lines NAME=Foo and VERSION_ID="1.2" give "Foo 1.2". NAME alone gives
  // "Foo", and no NAME gives "Linux".
  if (const auto pretty = field("PRETTY_NAME")) return *pretty;
  const auto name = field("NAME");
  if (!name) return "Linux";
  const auto version = field("VERSION_ID");
  return version ? *name + " " + *version : *name;
}

std::string system_description(platform::System& system) {
  const auto release = system.release_text();
  // A missing or non-UTF-8 release text is parsed as empty, which yields "Linux".
  return linux_description(release && text::is_valid_utf8(*release) ? *release : std::string());
}

std::string updates_text(const updates::UpdateStatus& status) {
  // The cases are checked in priority order. A pending update is shown only when both available
  // and version are set. Otherwise it falls to configured, then to the build text.
  if (status.managed) return "installed by IT";
  if (status.available && status.version) return *status.version + " downloaded, installs on restart";
  if (status.configured) return "checked automatically";
  return "not set up in this build";
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a CR directly before an LF is removed, so "a\r\nb\n" gives {"a","b"}, "a\n\nb" gives
    // {"a","","b"}, and a final "b\r" with no LF keeps its CR.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // Skipping end+1 drops the LF itself. A final LF therefore leaves text empty and adds no empty
    // line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::vector<std::string> log_tail(const std::filesystem::path& log_dir) {
  std::vector<std::string> lines = log_file_lines(log_dir, "kivo.log");
  // The old log is read only when kivo.log has fewer than kLogTailLines lines. For example, 10
  // current lines plus 100 old lines make 110, and the erase keeps the last 40: 30 old lines, then
  // the 10 current ones.
  if (lines.size() < kLogTailLines) {
    std::vector<std::string> older = log_file_lines(log_dir, "kivo.old.log");
    lines.insert(lines.begin(), older.begin(), older.end());
  }
  if (lines.size() > kLogTailLines) lines.erase(lines.begin(), lines.end() - kLogTailLines);
  return lines;
}

std::string support_text(const SupportFacts& facts) {
  const auto& terminals = facts.settings.terminal_programs;
  std::vector<std::string> lines{
      "Kivo " + facts.version + " (" + facts.install_kind + ")",
      "System: " + facts.system + ", " + facts.architecture,
      facts.email ? "Signed in: yes, as " + *facts.email : "Signed in: no",
      "Server: " + facts.server,
      "Catalogs: " + facts.sync.value_or("not reported"),
      shortcut_line(facts.settings, facts.launch_at_login),
      "Also treated as terminals: " + (terminals.empty() ? "none" : joined(terminals, ", ")),
      "Updates: " + updates_text(facts.updates),
      "Error reports: " + on_off(facts.settings.error_reports),
      "",
      "Last " + std::to_string(kLogTailLines) + " log lines:",
  };
  lines.insert(lines.end(), facts.log_lines.begin(), facts.log_lines.end());
  // The empty entry after "Error reports" becomes a blank line before the log heading. joined adds
  // no line feed at the end.
  return joined(lines, "\n");
}

}  // namespace kivo::support

namespace kivo::commands {

CommandResult copy_support_details(App& app, const Json& args) {
  // An error from reading the argument becomes the command's failure. An absent "sync" is accepted
  // and shows as "not reported".
  const auto sync = arg_optional_string(args, "copy_support_details", "sync");
  if (!sync) return std::unexpected(sync.error());
  const AppState& state = app_state_of(app);
  support::SupportFacts facts;
  facts.sync = support::usable_sync_text(*sync);
  facts.settings = state.settings.get();
  // Only the email is copied from the held credential; the token stays out of the facts.
  if (const auto held = state.credentials.get()) facts.email = held->email;
  facts.updates = updates::update_status(app);
  facts.launch_at_login = support::launch_at_login_enabled(app);
  facts.version = app.context().identity.version;
  facts.install_kind = support::kInstallKind;
  facts.system = support::system_description(*app.platform().system);
  facts.architecture = app.platform().system->architecture();
  facts.server = api::base_address();
  facts.log_lines = support::log_tail(state.log_dir);

  const auto copied =
      launcher::copy_text_to_clipboard(*app.platform().clipboard, support::support_text(facts));
  // A failed copy returns the clipboard's sentence as the command's error.
  if (!copied) return std::unexpected(Json(copied.error().sentence));
  return nullptr;
}

}  // namespace kivo::commands
