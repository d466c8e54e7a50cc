// The command dispatcher and the bodies of the 30 commands the page may call.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace kivo {
class App;
}

namespace kivo::commands {

using Json = nlohmann::ordered_json;
// A result, or the error value the page receives: a sentence (or {code, message} for api_request).
using CommandResult = std::expected<Json, Json>;
using CommandBody = CommandResult (*)(App& app, const Json& args);

enum class Runs { Direct, Task };

struct CommandEntry {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

std::span<const CommandEntry> command_table();
// The table's names, which the context's permission table is built from.
std::span<const std::string_view> command_names();

// The invoke handler: takes over a call whose name is in the table (exact match) and answers it once,
// directly or from a task; leaves every other name to the host.
bool invoke_dispatcher(App& app, platform::CommandCall& call);

// Argument access with the framework's own argument errors, e.g.
// "invalid args `text` for command `copy_text`: command copy_text missing required key text".
std::expected<std::string, Json> arg_string(const Json& args, std::string_view command, std::string_view key);
std::expected<std::optional<std::string>, Json> arg_optional_string(const Json& args,
                                                                    std::string_view command,
                                                                    std::string_view key);
// Any JSON value; a missing key reads as null.
Json arg_value(const Json& args, std::string_view key);
// The framework's error for an argument that was present but could not be read as its type.
Json invalid_arg(std::string_view command, std::string_view key, std::string_view reason);

CommandResult quit(App& app, const Json& args);
CommandResult app_info(App& app, const Json& args);
CommandResult open_url(App& app, const Json& args);
CommandResult sign_out(App& app, const Json& args);
CommandResult copy_text(App& app, const Json& args);
CommandResult cache_read(App& app, const Json& args);
CommandResult cache_list(App& app, const Json& args);
CommandResult open_legal(App& app, const Json& args);
CommandResult insert_text(App& app, const Json& args);
CommandResult api_request(App& app, const Json& args);
CommandResult cache_write(App& app, const Json& args);
CommandResult cache_remove(App& app, const Json& args);
CommandResult pairing_poll(App& app, const Json& args);
CommandResult settings_get(App& app, const Json& args);
CommandResult check_update(App& app, const Json& args);
CommandResult report_error(App& app, const Json& args);
CommandResult show_settings(App& app, const Json& args);
CommandResult open_document(App& app, const Json& args);
CommandResult pairing_start(App& app, const Json& args);
CommandResult update_status(App& app, const Json& args);
CommandResult launcher_ready(App& app, const Json& args);
CommandResult account_status(App& app, const Json& args);
CommandResult pairing_cancel(App& app, const Json& args);
CommandResult install_update(App& app, const Json& args);
CommandResult settings_update(App& app, const Json& args);
CommandResult open_log_folder(App& app, const Json& args);
CommandResult launcher_dismiss(App& app, const Json& args);
CommandResult accessibility_status(App& app, const Json& args);
CommandResult copy_support_details(App& app, const Json& args);
CommandResult open_accessibility_settings(App& app, const Json& args);

}  // namespace kivo::commands
