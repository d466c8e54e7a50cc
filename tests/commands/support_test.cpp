/*
 * Tests the copy_support_details command and the support helpers it uses. The fixture sends the
 * command through the dispatcher as a recorded call, waits for its answer and reads the text that
 * the fake clipboard received. Log files are written into the fake app's log folder. The tests pin
 * the full text for one state and the defaults, which sync summaries are shown, argument type
 * errors, the updates line and clipboard failures. They also cover how the log tail picks lines
 * from the current and old logs and how an os-release text becomes a system name.
 */
#include "commands/support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/commands.h"
#include "core/state.h"
#include "fakes/fake_platform.h"

namespace kivo::commands {
namespace {

using fakes::FakeApp;

// Builds prefix1 through prefixN, counting from 1, so the assertions can name log lines by number.
std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// Splits on line feeds; a trailing newline adds no empty last line, because getline stops at the
// end of input.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SupportDetails : public testing::Test {
 protected:
  void SetUp() override {
    // The log folder must exist before write_log can create files in it.
    state = &fake.manage_state();
    std::filesystem::create_directories(fake.log_dir());
  }

  void write_log(const std::string& name, const std::string& bytes) {
    std::ofstream(fake.log_dir() / name, std::ios::binary) << bytes;
  }
  void write_log_lines(const std::string& name, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\n";
    write_log(name, bytes);
  }

  // Dispatches a recorded copy_support_details call, expects the dispatcher to accept it, and
  // blocks until the command's answer arrives.
  fakes::Answer call(Json args = Json::object()) {
    fakes::RecordedCall recorded("copy_support_details", std::move(args));
    EXPECT_TRUE(invoke_dispatcher(*fake.app, recorded.call()));
    recorded.release();
    return recorded.wait_answer().value();
  }

  // The text the command put on the clipboard, split into lines.
  std::vector<std::string> copied_lines(Json args = Json::object()) {
    const auto answer = call(std::move(args));
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    // An empty clipboard reads as no lines.
    return text_lines(fake.fake.clipboard->text().value_or(""));
  }

  FakeApp fake;
  AppState* state = nullptr;
};

TEST_F(SupportDetails, WholeTextForATypicalState) {
  settings::DeviceSettings saved;
  saved.shortcut = "Ctrl+Alt+Space";
  saved.insert_method = settings::InsertMethod::Paste;
  saved.terminal_programs = {"kitty", "wezterm"};
  saved.error_reports = false;
  state->settings.set(saved);
  // The credentials carry values that are checked below to be absent from the text; only the email
  // is shown.
  state->credentials.set(credentials::Credentials{"dev-1", "secret-token", "u-1", "a@example.com"});
  fake.fake.launch_at_login->enabled = true;
  // This os-release text has no PRETTY_NAME, so the system line joins NAME and VERSION_ID.
  fake.fake.system->release = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
  write_log_lines("kivo.log", {"[INFO] desktop app started (v0.1.1)", "[WARN] one"});

  const auto answer = call({{"sync", "3 catalogs, 0 unavailable, synced 10:42, ready"}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  const std::string text = fake.fake.clipboard->text().value_or("");
  // The text ends with the last log line, with no trailing newline.
  EXPECT_EQ(text,
            "Kivo 0.1.1 (not installed by an Kivo installer)\n"
            "System: Debian GNU/Linux 12, x86_64\n"
            "Signed in: yes, as a@example.com\n"
            "Server: https://api.kivo.app/desktop\n"
            "Catalogs: 3 catalogs, 0 unavailable, synced 10:42, ready\n"
            "Shortcut: Ctrl+Alt+Space \u00b7 Insert: paste \u00b7 Start at login: on\n"
            "Also treated as terminals: kitty, wezterm\n"
            "Updates: not set up in this build\n"
            "Error reports: off\n"
            "\n"
            "Last 40 log lines:\n"
            "[INFO] desktop app started (v0.1.1)\n"
            "[WARN] one");
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  EXPECT_EQ(text.find("dev-1"), std::string::npos);
  EXPECT_TRUE(fake.fake.host->calls().empty());  // the launcher stays, no toast
}

TEST_F(SupportDetails, DefaultsSignedOutNoTerminalsAndAFailedLoginQuery) {
  fake.fake.launch_at_login->query_failure = "no autostart folder";
  const auto lines = copied_lines();
  // Nine fixed lines, one blank line and the log heading make 11 when no log exists.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[2], "Signed in: no");
  EXPECT_EQ(lines[4], "Catalogs: not reported");
  // A failed login query shows the start-at-login setting as off rather than as an error.
  EXPECT_EQ(lines[5], "Shortcut: Alt+K \u00b7 Insert: auto \u00b7 Start at login: off");
  EXPECT_EQ(lines[6], "Also treated as terminals: none");
  EXPECT_EQ(lines[8], "Error reports: on");
  EXPECT_EQ(lines.back(), "Last 40 log lines:");  // neither log file exists
  // The text ends at the heading, without a newline.
  EXPECT_FALSE(fake.fake.clipboard->text()->ends_with("\n"));
}

// The sync text is kept only when it is at most 200 bytes and holds no line feed or carriage
// return; the 201-byte case with 200 characters shows that the limit counts bytes.
TEST_F(SupportDetails, SyncTextOnlyWhenShortAndOneLine) {
  const std::string longest(200, 'x');
  const struct {
    const char* label;
    Json args;
    std::string line;
  } cases[] = {
      {"absent", Json::object(), "Catalogs: not reported"},
      {"null", {{"sync", nullptr}}, "Catalogs: not reported"},
      {"200 bytes", {{"sync", longest}}, "Catalogs: " + longest},
      {"201 bytes", {{"sync", longest + "x"}}, "Catalogs: not reported"},
      {"200 characters in 201 bytes", {{"sync", std::string(199, 'x') + "\u00e9"}}, "Catalogs: not reported"},
      {"line feed", {{"sync", "2 catalogs\n"}}, "Catalogs: not reported"},
      {"carriage return", {{"sync", "2 catalogs\rready"}}, "Catalogs: not reported"},
  };
  for (const auto& c : cases) {
    const auto lines = copied_lines(c.args);
    ASSERT_GE(lines.size(), 5u) << c.label;
    EXPECT_EQ(lines[4], c.line) << c.label;
  }
}

// The error names the argument, the command and the JSON type, and the clipboard is never written.
TEST_F(SupportDetails, WrongTypeOfSyncFailsBeforeAnythingIsCopied) {
  const auto answer = call({{"sync", 5}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(
      answer.value,
      "invalid args `sync` for command `copy_support_details`: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(fake.fake.clipboard->contents.empty());
}

TEST_F(SupportDetails, UpdatesLineFollowsTheUpdateStatus) {
  // Configuring an updater section changes the line from not set up to checked automatically.
  fake.context.updater = context::UpdaterSection{};
  EXPECT_EQ(copied_lines()[7], "Updates: checked automatically");

  // Each status, given by position, maps to one text; the first two differ only in their second
  // field, which alone turns a downloaded version into installed by IT.
  const struct {
    updates::UpdateStatus status;
    const char* text;
  } cases[] = {
      {{true, true, true, "0.2.0"}, "installed by IT"},
      {{true, false, true, "0.2.0"}, "0.2.0 downloaded, installs on restart"},
      {{true, false, false, std::nullopt}, "checked automatically"},
      {{false, false, false, std::nullopt}, "not set up in this build"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::updates_text(c.status), c.text);
}

TEST_F(SupportDetails, ClipboardFailureSentencePassedThrough) {
  // A failure to set the text is passed on behind the "Clipboard unavailable: " prefix.
  fake.fake.clipboard->set_failure = "no display";
  const auto refused = call();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Clipboard unavailable: no display");

  fake.fake.clipboard->set_failure.reset();
  // Failing to keep the text out of clipboard history also fails the whole command, with its
  // message behind the same prefix.
  fake.fake.clipboard->history_hint_fails = true;
  const auto kept_in_history = call();
  EXPECT_FALSE(kept_in_history.ok);
  EXPECT_EQ(kept_in_history.value,
            "Clipboard unavailable: Unknown error while interacting with the clipboard: "
            "Failed to exclude data from clipboard history");
}

TEST_F(SupportDetails, LogTailPrefersTheCurrentLog) {
  const auto tail = [&] { return support::log_tail(fake.log_dir()); };

  // Ten current lines leave room for 30 older ones, so old 71 to old 100 come first, then new 1 to
  // new 10.
  write_log_lines("kivo.old.log", numbered("old ", 100));
  write_log_lines("kivo.log", numbered("new ", 10));
  auto expected = numbered("old ", 100);
  expected.erase(expected.begin(), expected.end() - 30);
  const auto current = numbered("new ", 10);
  expected.insert(expected.end(), current.begin(), current.end());
  EXPECT_EQ(tail(), expected);

  write_log_lines("kivo.log", numbered("new ", 40));
  EXPECT_EQ(tail(), numbered("new ", 40));  // the old log is not read
  write_log_lines("kivo.log", numbered("new ", 45));
  // With 45 current lines the first five are dropped, so the tail starts at new 6.
  EXPECT_EQ(tail().front(), "new 6");
  EXPECT_EQ(tail().size(), 40u);

  // CRLF endings are stripped, an empty line is kept and a last line without a newline still
  // counts; the empty old log adds nothing.
  write_log("kivo.log", "a\r\nb\r\n\r\nlast without end");
  write_log("kivo.old.log", "");
  EXPECT_EQ(tail(), (std::vector<std::string>{"a", "b", "", "last without end"}));

  write_log("kivo.log", "bad \xff byte\n");  // not UTF-8: gives no lines
  write_log_lines("kivo.old.log", {"old only"});
  // The unreadable current log counts as empty, so the old log fills the tail.
  EXPECT_EQ(tail(), std::vector<std::string>{"old only"});

  std::filesystem::remove(fake.log_dir() / "kivo.log");
  std::filesystem::remove(fake.log_dir() / "kivo.old.log");
  // Missing files give an empty tail, not an error.
  EXPECT_TRUE(tail().empty());
}

// PRETTY_NAME is used when present and not empty; otherwise NAME and VERSION_ID are joined with a
// space, and "Linux" is used when there is no NAME. Quotes, escaped quotes, comment lines and CR
// endings are all handled.
TEST(LinuxDescription, FromOsRelease) {
  const struct {
    const char* os_release;
    const char* text;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"# PRETTY_NAME=commented\nPRETTY_NAME=\"\"\nNAME=\"Say \\\"hi\\\"\"\r\nVERSION_ID=1\r\n",
       "Say \"hi\" 1"},
      {"VERSION_ID=12\n", "Linux"},
      {"", "Linux"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::linux_description(c.os_release), c.text) << c.os_release;
}

}  // namespace
}  // namespace kivo::commands
