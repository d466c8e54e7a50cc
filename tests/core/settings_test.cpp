/*
 * Tests the device settings file and settings patch readers, the exact text the writer produces,
 * saving to disk, the terminal identifier match, and the settings view sent to the page. The file
 * reader accepts an object keyed by field or a positional array, and the writer's output must read
 * back to the same settings. The patch reader uses a differently ordered array and leaves null or
 * absent fields unset. The view combines the settings with the fake app's launch-at-login state
 * and last program.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/state.h"
#include "core/terminals.h"
#include "fakes/fake_platform.h"

namespace kivo::settings {
namespace {

// Copies the defaults and applies one change, so each case names only the fields it expects to
// differ.
DeviceSettings with(auto change) {
  DeviceSettings settings = device_settings_default();
  change(settings);
  return settings;
}

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<DeviceSettings> expected;  // none: the text is refused
};

TEST(SettingsFile, ReadingRules) {
  const auto defaults = device_settings_default();
  // Array cases fill fields in order: shortcut, insert method, theme, terminal programs,
  // launchAtLoginDefaulted, error reports; a two-element array leaves the rest at their defaults,
  // while a seventh element is refused. Enums are accepted as a lower-case string or a single-key
  // object whose value is null. Unknown keys are skipped whatever they hold and however often they
  // repeat, but a repeated known key is refused. Only an object or array is accepted at the top
  // level, and a leading byte-order mark is refused.
  const std::vector<ReadCase> cases = {
      {"empty object", "{}", defaults},
      {"leading and trailing white space", " \t\r\n{} \n", defaults},
      {"one key", R"({"theme": "dark"})", with([](auto& s) { s.theme = Theme::Dark; })},
      {"enum as single-key object", R"({"theme": {"dark": null}})",
       with([](auto& s) { s.theme = Theme::Dark; })},
      {"enum names are case-sensitive", R"({"theme": "Dark"})", std::nullopt},
      {"enum object with a value", R"({"theme": {"dark": 1}})", std::nullopt},
      {"enum object with two keys", R"({"theme": {"dark": null, "light": null}})", std::nullopt},
      {"enum as number", R"({"insertMethod": 1})", std::nullopt},
      {"short array", R"(["Ctrl+Space", "paste"])", with([](auto& s) {
         s.shortcut = "Ctrl+Space";
         s.insert_method = InsertMethod::Paste;
       })},
      {"full array", R"(["A", "type", "light", ["x"], true, false])", with([](auto& s) {
         s.shortcut = "A";
         s.insert_method = InsertMethod::Type;
         s.theme = Theme::Light;
         s.terminal_programs = {"x"};
         s.launch_at_login_defaulted = true;
         s.error_reports = false;
       })},
      {"seventh element", R"(["A", "type", "light", [], true, false, 1])", std::nullopt},
      {"unknown key holding an object", R"({"window": {"x": [1, {"y": 2}]}, "errorReports": false})",
       with([](auto& s) { s.error_reports = false; })},
      {"unknown key twice", R"({"window": 1, "window": 2})", defaults},
      {"known key twice", R"({"shortcut": "A", "shortcut": "B"})", std::nullopt},
      {"null value", R"({"shortcut": null})", std::nullopt},
      {"wrong type", R"({"errorReports": "yes"})", std::nullopt},
      {"list with a number", R"({"terminalPrograms": ["a", 1]})", std::nullopt},
      {"no check beyond the types", R"({"shortcut": "", "terminalPrograms": [" Foo "]})", with([](auto& s) {
         // Values are checked only for type: an empty shortcut and an untrimmed program name are
         // kept as written.
         s.shortcut = "";
         s.terminal_programs = {" Foo "};
       })},
      {"trailing text", R"({} x)", std::nullopt},
      {"two values", R"({}{})", std::nullopt},
      {"empty text", "", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"a string", R"("Alt+K")", std::nullopt},
      {"a number", "1", std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_device_settings(c.text);
    if (c.expected) {
      // ASSERT ends this test at the first accepted case that fails to parse, printing the case
      // name with the parser's error.
      ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(parsed.has_value()) << c.name;
    }
  }
}

TEST(SettingsFile, WritesTheExactDefaultForm) {
  // Fields are written in a fixed order with a two-space indent, an empty list stays on one line,
  // and nothing follows the closing brace.
  EXPECT_EQ(serialize_device_settings(device_settings_default()),
            "{\n"
            "  \"shortcut\": \"Alt+K\",\n"
            "  \"insertMethod\": \"auto\",\n"
            "  \"theme\": \"system\",\n"
            "  \"terminalPrograms\": [],\n"
            "  \"launchAtLoginDefaulted\": false,\n"
            "  \"errorReports\": true\n"
            "}");
}

TEST(SettingsFile, WritesListsAndEscapes) {
  const auto settings = with([](auto& s) {
    // The shortcut mixes every kind of character JSON must escape with a slash and multi-byte
    // UTF-8 that need no escape.
    s.shortcut = "a\"b\\c\b\t\n\f\r\x01\x1f/\xC3\xA9\xE2\x82\xAC";
    s.insert_method = InsertMethod::Paste;
    s.theme = Theme::Dark;
    s.terminal_programs = {"one", "two"};
    s.launch_at_login_defaulted = true;
    s.error_reports = false;
  });
  const std::string written = serialize_device_settings(settings);
  EXPECT_EQ(written,
            "{\n"
            "  \"shortcut\": \"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f/\xC3\xA9\xE2\x82\xAC\",\n"
            "  \"insertMethod\": \"paste\",\n"
            "  \"theme\": \"dark\",\n"
            "  \"terminalPrograms\": [\n"
            "    \"one\",\n"
            "    \"two\"\n"
            "  ],\n"
            "  \"launchAtLoginDefaulted\": true,\n"
            "  \"errorReports\": false\n"
            "}");
  // Reading the written text back must give the same settings, so writer and reader agree on every
  // escape and enum name.
  EXPECT_EQ(parse_device_settings(written), settings);
}

TEST(SettingsFile, SaveReplacesTheFileAndLeavesNoTemporary) {
  fakes::TempDir temp;
  const auto folder = temp.path() / "nested" / "app.kivo.desktop";
  // The folder two levels down does not exist yet; the save creates it.
  ASSERT_TRUE(save_device_settings(folder, device_settings_default()).has_value());
  const auto changed = with([](auto& s) { s.theme = Theme::Light; });
  ASSERT_TRUE(save_device_settings(folder, changed).has_value());
  std::ifstream file(folder / "settings.json", std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(contents, serialize_device_settings(changed));
  // After two saves the folder holds only settings.json, so no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(SettingsPatch, NullAndAbsentLeaveFieldsUnset) {
  // An explicit null for theme acts like the absent shortcut: neither sets its field.
  const auto patch = parse_settings_patch(nlohmann::json::parse(R"({"theme": null, "errorReports": false})"));
  ASSERT_TRUE(patch.has_value()) << patch.error();
  EXPECT_FALSE(patch->theme.has_value());
  EXPECT_FALSE(patch->shortcut.has_value());
  EXPECT_EQ(patch->error_reports, false);
}

TEST(SettingsPatch, ReadsEveryFieldAndTheArrayForm) {
  // The object form reads every known key, accepts an enum as a single-key object, and ignores an
  // unknown key such as "other" without error.
  const auto object = parse_settings_patch(nlohmann::json::parse(
      R"({"shortcut": "Ctrl+K", "insertMethod": {"type": null}, "theme": "light", "launchAtLogin": true,
          "terminalPrograms": ["x"], "errorReports": true, "launchAtLoginDefaulted": false, "other": 1})"));
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ(object->shortcut, "Ctrl+K");
  EXPECT_EQ(object->insert_method, InsertMethod::Type);
  EXPECT_EQ(object->theme, Theme::Light);
  EXPECT_EQ(object->launch_at_login, true);
  EXPECT_EQ(object->terminal_programs, std::vector<std::string>{"x"});
  EXPECT_EQ(object->error_reports, true);

  const auto array =
      parse_settings_patch(nlohmann::json::parse(R"([null, "paste", null, false, null, null])"));
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(array->insert_method, InsertMethod::Paste);
  EXPECT_EQ(array->launch_at_login, false);
  EXPECT_FALSE(array->shortcut.has_value());
}

TEST(SettingsPatch, RefusesWrongTypesAndKinds) {
  for (const char* text :
       {R"({"theme": "Dark"})", R"({"launchAtLogin": "yes"})", R"({"terminalPrograms": "x"})",
        R"([null, null])", R"([null, null, null, null, null, null, null])"}) {
    EXPECT_FALSE(parse_settings_patch(nlohmann::json::parse(text)).has_value()) << text;
  }
  for (const char* text : {"5", R"("x")", "null", "true"}) {
    const auto patch = parse_settings_patch(nlohmann::json::parse(text));
    ASSERT_FALSE(patch.has_value()) << text;
    // For a top-level value that is neither object nor array, the error text must name struct
    // SettingsPatch.
    EXPECT_NE(patch.error().find("struct SettingsPatch"), std::string::npos) << patch.error();
  }
}

TEST(Terminals, TrimmedAsciiCaseInsensitiveMatch) {
  const std::vector<std::string> extra = {"mytool"};
  const auto terminal = [&](std::string identifier) {
    // is_terminal takes a span of identifiers; here it is a span of one over the lambda's own
    // copy, checked against the built-in list plus extra.
    return launcher::is_terminal(std::span(&identifier, 1), extra);
  };
  EXPECT_TRUE(terminal("  WindowsTerminal \t"));
  EXPECT_TRUE(terminal("\xE2\x80\x83xterm\xC2\xA0"));  // Unicode blanks are trimmed too
  // Entries of the extra list also match case-insensitively.
  EXPECT_TRUE(terminal("MyTool"));
  // The whole trimmed identifier must match: a longer name sharing a prefix does not, and a
  // blank-only one matches nothing.
  EXPECT_FALSE(terminal("xterm2"));
  EXPECT_FALSE(terminal("   "));
  EXPECT_TRUE(terminal("ConsoleWindowClass"));  // the ends of the list of known ones
  EXPECT_TRUE(terminal("com.mitchellh.ghostty"));
}

TEST(SettingsView, ReportsLastProgramAndLaunchAtLogin) {
  fakes::FakeApp fake;
  AppState& state = fake.manage_state();
  // The fake reports launch at login as enabled, and the view takes that state from the app, not
  // from the device settings.
  fake.fake.launch_at_login->enabled = true;
  const auto empty = build_settings_view(*fake.app, device_settings_default());
  EXPECT_TRUE(empty.launch_at_login);
  EXPECT_FALSE(empty.last_program.has_value());
  EXPECT_FALSE(empty.last_program_is_terminal);

  // The stored program keeps its spaces in the view, yet is matched trimmed, so it still counts as
  // a terminal.
  state.last_program.set(" WindowsTerminal ");
  // A failing launch-at-login query is reported as off rather than as an error.
  fake.fake.launch_at_login->query_failure = "no autostart folder";
  const auto view = build_settings_view(*fake.app, device_settings_default());
  EXPECT_TRUE(view.last_program_is_terminal);
  EXPECT_FALSE(view.launch_at_login);
  // The JSON lists the device settings fields in file order, then launchAtLogin, lastProgram and
  // lastProgramIsTerminal.
  EXPECT_EQ(settings_view_json(view).dump(),
            R"({"shortcut":"Alt+K","insertMethod":"auto","theme":"system","terminalPrograms":[],)"
            R"("launchAtLoginDefaulted":false,"errorReports":true,"launchAtLogin":false,)"
            R"("lastProgram":" WindowsTerminal ","lastProgramIsTerminal":true})");

  state.last_program.set("notepad");
  EXPECT_FALSE(build_settings_view(*fake.app, device_settings_default()).last_program_is_terminal);
  // The terminal check uses the settings passed in: adding notepad to their terminal programs
  // makes the same last program a terminal.
  const auto extra = with([](auto& s) { s.terminal_programs = {"notepad"}; });
  EXPECT_TRUE(build_settings_view(*fake.app, extra).last_program_is_terminal);
}

}  // namespace
}  // namespace kivo::settings
