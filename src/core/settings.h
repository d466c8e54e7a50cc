// The saved per-user settings and the file settings.json.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kivo {
class App;
}

namespace kivo::settings {

enum class InsertMethod : std::uint8_t { Auto = 0, Type = 1, Paste = 2 };
enum class Theme : std::uint8_t { System = 0, Light = 1, Dark = 2 };

struct DeviceSettings {
  std::string shortcut = "Alt+K";
  InsertMethod insert_method = InsertMethod::Auto;
  Theme theme = Theme::System;
  std::vector<std::string> terminal_programs;
  bool launch_at_login_defaulted = false;
  bool error_reports = true;

  bool operator==(const DeviceSettings&) const = default;
};

// The page's change request: absent (or null) fields leave the setting as it is.
struct SettingsPatch {
  std::optional<std::string> shortcut;
  std::optional<InsertMethod> insert_method;
  std::optional<Theme> theme;
  std::optional<bool> launch_at_login;
  std::optional<std::vector<std::string>> terminal_programs;
  std::optional<bool> error_reports;
};

struct SettingsView {
  DeviceSettings settings;
  bool launch_at_login = false;
  std::optional<std::string> last_program;
  bool last_program_is_terminal = false;
};

const char* insert_method_name(InsertMethod method);
const char* theme_name(Theme theme);

DeviceSettings device_settings_default();
std::expected<DeviceSettings, std::string> parse_device_settings(const std::string& text);
// The exact pretty-printed form written to settings.json.
std::string serialize_device_settings(const DeviceSettings& settings);
std::expected<void, std::string> save_device_settings(const std::filesystem::path& settings_dir,
                                                      const DeviceSettings& settings);
std::expected<SettingsPatch, std::string> parse_settings_patch(const nlohmann::json& value);

SettingsView build_settings_view(App& app, const DeviceSettings& settings);
// Compact JSON, keys in the view's order.
nlohmann::ordered_json settings_view_json(const SettingsView& view);

}  // namespace kivo::settings
