/*
 * Reads, writes and presents the device settings. Parsing builds a map from each JSON key to a
 * FieldReader closure that stores into one field of the record being built. read_record then walks
 * the object or array form, dispatches each value to its reader, and adds the key name to any
 * error. The saved file and a patch share five readers and differ in one key: the file takes
 * launchAtLoginDefaulted and starts from defaults, while a patch takes launchAtLogin and leaves
 * unset fields empty. Serialisation is done by hand so that settings.json keeps a fixed layout in
 * kSettingsKeys order.
 */
#include "core/settings.h"

#include <array>
#include <functional>
#include <map>

#include "core/app.h"
#include "core/files.h"
#include "core/state.h"
#include "core/terminals.h"
#include "core/text.h"

namespace kivo::settings {
namespace {

using Json = nlohmann::json;
using Error = std::string;
// Reads one field's JSON value into the record being built.
using FieldReader = std::function<std::expected<void, Error>(const Json& value)>;
using FieldReaders = std::map<std::string_view, FieldReader>;

// The order matters twice: it is the element order of the array form, and the line order written
// by serialize_device_settings, whose values array follows it.
constexpr std::array<std::string_view, 6> kSettingsKeys = {
    "shortcut", "insertMethod", "theme", "terminalPrograms", "launchAtLoginDefaulted", "errorReports"};
// The element order of a patch array. launchAtLogin sits fourth here, so the same position means a
// different field than in a settings array.
constexpr std::array<std::string_view, 6> kPatchKeys = {"shortcut",      "insertMethod",     "theme",
                                                        "launchAtLogin", "terminalPrograms", "errorReports"};
// The index equals the enum's numeric value (Auto=0, Type=1, Paste=2). read_enum casts an index to
// the enum and insert_method_name casts back, so the order must match.
constexpr std::array<const char*, 3> kInsertMethodNames = {"auto", "type", "paste"};
constexpr std::array<const char*, 3> kThemeNames = {"system", "light", "dark"};

std::expected<std::string, Error> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(text::invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, Error> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(text::invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<std::vector<std::string>, Error> read_string_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(text::invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  for (const auto& element : value) {
    auto item = read_string(element);
    if (!item) return std::unexpected(item.error());
    list.push_back(std::move(*item));
  }
  return list;
}

// The name as a string, or an object whose one key is the name and whose value is null.
template <class Enum, std::size_t N>
std::expected<Enum, Error> read_enum(const Json& value, const std::array<const char*, N>& names,
                                     std::string_view enum_name) {
  std::optional<std::string> name;
  if (value.is_string()) name = value.get<std::string>();
  // Accepts the one-key object form, such as {"dark": null}. A form like {"dark": 1}, or an object
  // with two keys, yields no name and ends in the type error.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) name = value.begin().key();
  for (std::size_t i = 0; name && i < N; ++i) {
    if (*name == names[i]) return static_cast<Enum>(i);
  }
  // A string that matches no entry, for example "blue" for a theme, gives "unknown variant
  // `blue`".
  if (name) return std::unexpected("unknown variant `" + *name + "`");
  return std::unexpected(text::invalid_type(value, "enum " + std::string(enum_name)));
}

std::expected<InsertMethod, Error> read_insert_method(const Json& value) {
  return read_enum<InsertMethod>(value, kInsertMethodNames, "InsertMethod");
}

std::expected<Theme, Error> read_theme(const Json& value) {
  return read_enum<Theme>(value, kThemeNames, "Theme");
}

// Stores what `read` gives into `field`.
template <class T, class Read>
FieldReader into(T& field, Read read) {
  // The closure holds `field` by reference, so the record must outlive the reader map; each caller
  // keeps both in one scope.
  return [&field, read](const Json& value) -> std::expected<void, Error> {
    auto result = read(value);
    if (!result) return std::unexpected(result.error());
    field = std::move(*result);
    return {};
  };
}

// A patch field: null leaves it absent.
template <class T, class Read>
FieldReader into_optional(std::optional<T>& field, Read read) {
  return [store = into(field, read)](const Json& value) -> std::expected<void, Error> {
    // Null leaves the optional as it was (empty in a fresh patch) instead of reaching the type
    // reader and failing there.
    if (value.is_null()) return {};
    return store(value);
  };
}

// The readers of the fields the settings and a patch share, each made by `store` (into or
// into_optional); the two differ in the launch-at-login field alone.
template <class Record, class Store>
FieldReaders shared_field_readers(Record& record, Store store) {
  // Five entries; the caller adds the sixth key before calling read_record, because read_record
  // looks up every key it meets.
  return {{"shortcut", store(record.shortcut, read_string)},
          {"insertMethod", store(record.insert_method, read_insert_method)},
          {"theme", store(record.theme, read_theme)},
          {"terminalPrograms", store(record.terminal_programs, read_string_list)},
          {"errorReports", store(record.error_reports, read_bool)}};
}

// A record read from an object by key (other keys ignored) or from an array in key order. Without
// `all_elements`, a short array leaves the remaining fields as they are.
std::expected<void, Error> read_record(const Json& value, std::span<const std::string_view> keys,
                                       const FieldReaders& readers, std::string_view record,
                                       bool all_elements) {
  const auto read_field = [&](std::size_t index, const Json& field) -> std::expected<void, Error> {
    // at() throws if a key has no reader, so every name in `keys` must be present in `readers`.
    auto read = readers.at(keys[index])(field);
    if (!read) return std::unexpected(read.error() + " for `" + std::string(keys[index]) + "`");
    return {};
  };
  if (value.is_object()) {
    // Walks the keys rather than the object, so unknown keys are never looked at. The first field
    // that fails stops reading, and the fields read before it have already been stored.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto found = value.find(std::string(keys[i]));
      if (found == value.end()) continue;
      if (auto read = read_field(i, *found); !read) return read;
    }
    return {};
  }
  if (value.is_array()) {
    // With 6 keys, 7 elements always fail. 4 elements fail only when all_elements is set (a
    // patch); otherwise the first four fields are read and the last two keep their starting
    // values.
    if (value.size() > keys.size() || (all_elements && value.size() < keys.size())) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                             std::string(record) + " with " + std::to_string(keys.size()) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(i, value[i]); !read) return read;
    }
    return {};
  }
  // Strings, numbers, booleans and null all end here.
  return std::unexpected(text::invalid_type(value, "struct " + std::string(record)));
}

// Escapes only quotes, backslashes and control bytes. Bytes of 0x80 and above are copied
// unchanged, so UTF-8 text passes through as it is.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string string_list_lines(const std::vector<std::string>& list) {
  // An empty list stays on the key's line. Otherwise each element goes on its own line with four
  // spaces of indent, and the closing bracket gets two; for example, {"a","b"} gives [, then "a",,
  // then "b", then ].
  if (list.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += "    ";
    append_quoted(out, list[i]);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  return out + "  ]";
}

}  // namespace

const char* insert_method_name(InsertMethod method) {
  // at() throws std::out_of_range for a value outside 0..2 instead of reading past the table.
  return kInsertMethodNames.at(static_cast<std::size_t>(method));
}
const char* theme_name(Theme theme) { return kThemeNames.at(static_cast<std::size_t>(theme)); }

DeviceSettings device_settings_default() { return DeviceSettings{}; }

std::expected<DeviceSettings, std::string> parse_device_settings(const std::string& text) {
  const auto value = text::parse_record_json(text, kSettingsKeys);
  if (!value) return std::unexpected(value.error());
  // Starting from defaults means that a missing key, or a position beyond a short array, keeps its
  // default value.
  DeviceSettings settings = device_settings_default();
  auto readers = shared_field_readers(settings, [](auto& field, auto read) { return into(field, read); });
  readers.emplace("launchAtLoginDefaulted", into(settings.launch_at_login_defaulted, read_bool));
  // false: a settings array shorter than six elements is accepted.
  if (auto read = read_record(*value, kSettingsKeys, readers, "DeviceSettings", false); !read) {
    return std::unexpected(read.error());
  }
  return settings;
}

std::string serialize_device_settings(const DeviceSettings& settings) {
  const auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };
  const std::array<std::string, 6> values = {json_string(settings.shortcut),
                                             json_string(insert_method_name(settings.insert_method)),
                                             json_string(theme_name(settings.theme)),
                                             string_list_lines(settings.terminal_programs),
                                             boolean(settings.launch_at_login_defaulted),
                                             boolean(settings.error_reports)};
  std::string out = "{\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each line is two spaces, the quoted key, ": " and the value, with no comma after the last;
    // the first line is, for example, "shortcut": "Alt+K",.
    out += "  " + json_string(kSettingsKeys[i]) + ": " + values[i] + (i + 1 < values.size() ? ",\n" : "\n");
  }
  return out + "}";
}

std::expected<void, std::string> save_device_settings(const std::filesystem::path& settings_dir,
                                                      const DeviceSettings& settings) {
  // "settings.json" meets the entry-name rule: letters, a dot and an underscore, and it does not
  // start with ".".
  return files::write_atomically(settings_dir, "settings.json", serialize_device_settings(settings));
}

std::expected<SettingsPatch, std::string> parse_settings_patch(const nlohmann::json& value) {
  SettingsPatch patch;
  auto readers =
      shared_field_readers(patch, [](auto& field, auto read) { return into_optional(field, read); });
  readers.emplace("launchAtLogin", into_optional(patch.launch_at_login, read_bool));
  // true: a patch array must have exactly six elements.
  if (auto read = read_record(value, kPatchKeys, readers, "SettingsPatch", true); !read) {
    return std::unexpected(read.error());
  }
  return patch;
}

SettingsView build_settings_view(App& app, const DeviceSettings& settings) {
  const AppState& state = app_state_of(app);
  const auto last_program = state.last_program.get();
  // is_terminal takes a span, so the single recorded program is passed as a one-element span over
  // the optional's value. The user's terminal_programs are checked as extra names.
  const bool is_terminal =
      last_program && launcher::is_terminal(std::span(&*last_program, 1), settings.terminal_programs);
  const auto enabled = app.platform().launch_at_login->is_enabled();
  // If the login state cannot be read, it is shown as disabled.
  return SettingsView{settings, enabled.value_or(false), last_program, is_terminal};
}

nlohmann::ordered_json settings_view_json(const SettingsView& view) {
  const DeviceSettings& settings = view.settings;
  nlohmann::ordered_json json;
  json["shortcut"] = settings.shortcut;
  json["insertMethod"] = insert_method_name(settings.insert_method);
  json["theme"] = theme_name(settings.theme);
  json["terminalPrograms"] = settings.terminal_programs;
  json["launchAtLoginDefaulted"] = settings.launch_at_login_defaulted;
  json["errorReports"] = settings.error_reports;
  json["launchAtLogin"] = view.launch_at_login;
  // Null when no program has been recorded.
  json["lastProgram"] = view.last_program ? nlohmann::ordered_json(*view.last_program) : nullptr;
  json["lastProgramIsTerminal"] = view.last_program_is_terminal;
  return json;
}

}  // namespace kivo::settings
