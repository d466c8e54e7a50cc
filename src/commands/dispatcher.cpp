/*
 * Routes the page's command calls to their bodies through one constant table of name, run mode and
 * body, and builds the argument errors the bodies return. invoke_dispatcher finds the name,
 * rejects arguments nested too deeply before any body sees them, then answers a Direct body's
 * result at once or runs a Task body on the app's tasks and answers from there. The argument
 * helpers read keys from the argument object and phrase each failure in the form invalid_arg
 * builds.
 */
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "core/app.h"
#include "core/text.h"

namespace kivo::commands {
namespace {

// Lookup is by exact name and takes the first match, so a duplicated name would leave the later
// entry unreachable; the order here is also the order of command_names.
constexpr auto kCommandTable = std::to_array<CommandEntry>({
    {"quit", Runs::Direct, quit},
    {"app_info", Runs::Direct, app_info},
    {"open_url", Runs::Direct, open_url},
    {"sign_out", Runs::Task, sign_out},
    {"copy_text", Runs::Direct, copy_text},
    {"cache_read", Runs::Direct, cache_read},
    {"cache_list", Runs::Direct, cache_list},
    {"open_legal", Runs::Direct, open_legal},
    {"insert_text", Runs::Task, insert_text},
    {"api_request", Runs::Task, api_request},
    {"cache_write", Runs::Direct, cache_write},
    {"cache_remove", Runs::Direct, cache_remove},
    {"pairing_poll", Runs::Task, pairing_poll},
    {"settings_get", Runs::Direct, settings_get},
    {"check_update", Runs::Task, check_update},
    {"report_error", Runs::Direct, report_error},
    {"show_settings", Runs::Direct, show_settings},
    {"open_document", Runs::Task, open_document},
    {"pairing_start", Runs::Task, pairing_start},
    {"update_status", Runs::Direct, update_status},
    {"launcher_ready", Runs::Direct, launcher_ready},
    {"account_status", Runs::Direct, account_status},
    {"pairing_cancel", Runs::Direct, pairing_cancel},
    {"install_update", Runs::Direct, install_update},
    {"settings_update", Runs::Direct, settings_update},
    {"open_log_folder", Runs::Direct, open_log_folder},
    {"launcher_dismiss", Runs::Direct, launcher_dismiss},
    {"accessibility_status", Runs::Direct, accessibility_status},
    {"copy_support_details", Runs::Direct, copy_support_details},
    {"open_accessibility_settings", Runs::Direct, open_accessibility_settings},
});

// Computed at compile time from the table, so the names always match the entries in count and
// order.
constexpr auto kCommandNames = [] {
  std::array<std::string_view, kCommandTable.size()> names{};
  std::ranges::transform(kCommandTable, names.begin(), &CommandEntry::name);
  return names;
}();

// A success resolves with the body's JSON, a failure rejects with its error value.
void answer(const platform::Responder& responder, const CommandResult& result) {
  if (result) {
    responder.resolve(*result);
  } else {
    responder.reject(result.error());
  }
}

// Arguments that are not an object, e.g. an array or null, behave as if every key were missing.
const Json* find_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(std::string(key));
  return found == args.end() ? nullptr : &*found;
}

// Deeper arguments would overflow the stack in the recursive copies and conversions of the bodies.
constexpr std::size_t kMaxArgumentDepth = 512;

// Whether the value nests arrays and objects deeper than the limit; walked without recursion.
bool nested_too_deeply(const Json& value) {
  // An explicit stack of (value, depth) pairs; the argument itself is depth 1, e.g. in [[1]] the
  // inner array is depth 2.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    // Scalars never count, so 512 nested arrays pass and 513 fail whatever their leaves are.
    if (!current->is_structured()) continue;
    // Tested as each value is popped, so the walk stops at the first structured value past the
    // limit without pushing its children.
    if (depth > kMaxArgumentDepth) return true;
    for (const auto& child : *current) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

// The first argument nested too deeply, checked before anything copies the arguments.
std::optional<std::string> too_deep_argument(const Json& args) {
  // Non-object arguments are not walked; the helpers then treat every key as missing.
  if (!args.is_object()) return std::nullopt;
  // Keys are checked in the object's stored order, and the first one too deep names the error.
  for (const auto& [key, value] : args.items()) {
    if (nested_too_deeply(value)) return key;
  }
  return std::nullopt;
}

Json missing_arg(std::string_view command, std::string_view key) {
  // Built through invalid_arg, so a missing key reads like any other argument error.
  return invalid_arg(command, key,
                     "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommandTable; }

std::span<const std::string_view> command_names() { return kCommandNames; }

bool invoke_dispatcher(App& app, platform::CommandCall& call) {
  // An exact, case-sensitive match; an unknown name returns false, leaving the call to the host.
  const auto entry = std::ranges::find(kCommandTable, std::string_view(call.name), &CommandEntry::name);
  if (entry == kCommandTable.end()) return false;
  // Checked for Task bodies too, before the arguments are moved into the task.
  if (const auto key = too_deep_argument(call.args)) {
    call.responder.reject(invalid_arg(entry->name, *key,
                                      "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels"));
    return true;
  }
  if (entry->runs == Runs::Direct) {
    // A Direct body runs inside this call, and its answer is sent before the dispatcher returns.
    answer(call.responder, entry->body(app, call.args));
    return true;
  }
  // Task bodies read their arguments inside the task, so argument errors answer from there too.
  app.tasks().spawn([&app, body = entry->body, args = std::move(call.args), responder = call.responder] {
    // The task holds its own arguments and responder, so it does not depend on the call object
    // after the dispatcher returns; app is captured by reference and must outlive the tasks.
    answer(responder, body(app, args));
  });
  return true;
}

// For example command open_legal, key page and reason "expected a string" give "invalid args
// `page` for command `open_legal`: expected a string".
Json invalid_arg(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::expected<std::string, Json> arg_string(const Json& args, std::string_view command,
                                            std::string_view key) {
  const Json* value = find_arg(args, key);
  if (!value) return std::unexpected(missing_arg(command, key));
  // A present value of another type, e.g. 42, is a type error rather than a missing key.
  if (!value->is_string())
    return std::unexpected(invalid_arg(command, key, text::invalid_type(*value, "a string")));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, Json> arg_optional_string(const Json& args,
                                                                    std::string_view command,
                                                                    std::string_view key) {
  const Json* value = find_arg(args, key);
  // A missing key and a null both read as absent; only a present, non-null, non-string value is an
  // error.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string())
    return std::unexpected(invalid_arg(command, key, text::invalid_type(*value, "a string")));
  return value->get<std::string>();
}

Json arg_value(const Json& args, std::string_view key) {
  const Json* value = find_arg(args, key);
  // Returns a copy of the value, or null when the key or the object is missing.
  return value ? *value : Json();
}

}  // namespace kivo::commands
