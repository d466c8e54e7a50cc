/*
 * Tests insert_worker, which takes an InsertJob (text, extra terminal names, optional target,
 * method) and returns either Inserted, Copied with a reason and a sentence, or Failed. It runs
 * over FakeInsertPorts, where posted work runs at once and time is the fake input's clock, so
 * waits and timeouts are checked to the millisecond without real sleeping. The fake input records
 * each action (activate, restore, type, chord) as a string, and those lists show which delivery
 * was used and that a refusal typed nothing.
 */
#include <gtest/gtest.h>

#include "launcher/insert_fixture.h"

namespace kivo::launcher {
namespace {

using namespace std::chrono_literals;
using settings::InsertMethod;

constexpr std::uint64_t kWindow = 77;

struct InsertWorkerTest : testing::Test, FakeInsertPorts {
  InsertWorkerTest() {
    // The target window id matches the job's, so the fake accepts it as the window to type into.
    input.target = kWindow;
    // The clipboard starts with content owned by another program, so tests can see what the worker
    // puts on it.
    clipboard.set_by_other({{"UTF8_STRING", "UTF8_STRING", 8, "theirs"}});
  }

  InsertOutcome insert(std::string text, InsertMethod method = InsertMethod::Auto,
                       std::string program = "gedit") {
    InsertJob job{
        std::move(text), {}, InsertTarget{std::move(program), "Gedit", kWindow, 31, kWindow}, method};
    return insert_worker(ports, std::move(job));
  }
};

// Builds the Copied outcome each refusal is expected to equal.
Copied copied(FailureReason reason, std::string detail) { return Copied{reason, std::move(detail)}; }

// Focus is polled every 15 ms for at most 900 ms: 885 ms is the 59th poll and 900 ms the 60th,
// both in time, while 901 ms falls after the last poll.
TEST_F(InsertWorkerTest, WaitsUpTo900MsForTheFocusCheckingEvery15Ms) {
  const struct {
    int focus_at_ms;
    InsertOutcome expected;
  } cases[] = {
      {885, Inserted{DeliveryMethod::Type, true}},
      {900, Inserted{DeliveryMethod::Type, true}},
      {901, copied(FailureReason::FocusChanged, "Couldn't return to the window you were typing in.")},
  };
  for (const auto& c : cases) {
    // Resetting the fake input also clears its target, so the target is set again before each
    // case.
    input = {};
    input.target = kWindow;
    input.focus_from = std::chrono::milliseconds(c.focus_at_ms);
    EXPECT_EQ(insert("hello"), c.expected) << c.focus_at_ms;
  }
}

TEST_F(InsertWorkerTest, WaitsUpTo1200MsForReleasedModifiers) {
  // 1200 ms is still within the wait; at 1201 ms the worker gives up with KeysHeld and the text is
  // left on the clipboard.
  input.keys_released_at = 1200ms;
  EXPECT_EQ(insert("hello"), (InsertOutcome{Inserted{DeliveryMethod::Type, true}}));
  input = {};
  input.target = kWindow;
  input.keys_released_at = 1201ms;
  EXPECT_EQ(insert("hello"), (InsertOutcome{copied(FailureReason::KeysHeld, "Keys were still held down.")}));
  EXPECT_EQ(clipboard.text(), "hello");
}

TEST_F(InsertWorkerTest, FocusLostDuringTheSettlePauseIsAFailure) {
  // The window takes the focus but loses it within the first 30 ms after activation, so only
  // "activate" was recorded and nothing was typed.
  input.focus_until = 30ms;
  EXPECT_EQ(insert("hello"),
            (InsertOutcome{copied(FailureReason::FocusChanged, "Focus moved to another window.")}));
  EXPECT_EQ(input.actions, (std::vector<std::string>{"activate"}));
}

TEST_F(InsertWorkerTest, ChoosesBetweenTypingAndPasting) {
  const std::string terminal_refusal =
      "It has several lines, and in a terminal each line break acts as Enter.";
  const struct {
    std::string program;
    InsertMethod method;
    std::string text;
    std::string action;  // empty: refused
  } cases[] = {
      {"gedit", InsertMethod::Auto, std::string(300, 'e'), "type"},
      {"gedit", InsertMethod::Auto,
       [] {
         std::string s;
         // 300 two-byte characters (600 bytes) are still typed, so the 300 limit that sends 301
         // 'e's to paste counts characters, not bytes.
         for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
         return s;
       }(),
       "type"},
      {"gedit", InsertMethod::Auto, std::string(301, 'e'), "chord Ctrl+V"},
      {"gedit", InsertMethod::Auto, "a\tb", "chord Ctrl+V"},
      {"gedit", InsertMethod::Auto,
       "a\xC2\x85"
       "b",
       "chord Ctrl+V"},  // U+0085 is a control character
      {"gedit", InsertMethod::Auto,
       "a\xC2\xA0"
       "b",
       "type"},  // U+00A0 is not
      {"gedit", InsertMethod::Type, "two\nlines", "type"},
      {"gedit", InsertMethod::Paste, "x", "chord Ctrl+V"},
      {"xterm", InsertMethod::Paste, "two\nlines", ""},
      {"xterm", InsertMethod::Auto, "two\nlines", ""},
      // xterm and urxvt bind no key to the clipboard: the text is typed, and the outcome says so.
      {"xterm", InsertMethod::Paste, "one line", "type"},
      {"urxvt", InsertMethod::Paste, "one line", "type"},
      {"gnome-terminal-server", InsertMethod::Paste, "one line", "chord Ctrl+Shift+V"},
      {"konsole", InsertMethod::Paste, "one line", "chord Ctrl+Shift+V"},
      {"kitty", InsertMethod::Paste, "one line", "chord Ctrl+Shift+V"},
      {"xterm", InsertMethod::Auto, std::string(400, 'x'), "type"},
      {"xterm", InsertMethod::Type, "one line", "type"},
  };
  for (const auto& c : cases) {
    input.actions.clear();
    const auto outcome = insert(c.text, c.method, c.program);
    if (c.action.empty()) {
      EXPECT_EQ(outcome, (InsertOutcome{copied(FailureReason::Terminal, terminal_refusal)})) << c.text;
      // A refused case recorded only the activation; nothing was typed or pasted.
      EXPECT_EQ(input.actions, (std::vector<std::string>{"activate"}));
      continue;
    }
    ASSERT_FALSE(input.actions.empty());
    const auto& last = input.actions.back();
    // Only a prefix is compared, because a type action carries its text after "type".
    EXPECT_EQ(last.substr(0, c.action.size()), c.action) << c.program << " " << c.text;
    ASSERT_TRUE(std::holds_alternative<Inserted>(outcome));
    // The outcome reports what was actually done, so xterm and urxvt asked to paste report Type.
    EXPECT_EQ(std::get<Inserted>(outcome).method,
              c.action == "type" ? DeliveryMethod::Type : DeliveryMethod::Paste);
  }
}

TEST_F(InsertWorkerTest, EveryRefusalPutsTheTextOnTheClipboardWithItsSentence) {
  const std::string elevated = "That app is running as administrator, so text can't be typed into it.";
  const struct {
    const char* name;
    std::function<void(fakes::FakeInput&)> script;
    std::string text;
    InsertOutcome expected;
  } cases[] = {
      {"closed, process gone", [](auto& in) { in.exists = false; }, "x",
       copied(FailureReason::TargetClosed, "The window you were typing in has closed.")},
      {"closed, higher rights",
       [](auto& in) {
         // A closed window is reported as closed even when it also had higher rights: the closed
         // check decides first.
         in.exists = false;
         in.higher_rights = true;
       },
       "x", copied(FailureReason::TargetClosed, "The window you were typing in has closed.")},
      {"higher rights", [](auto& in) { in.higher_rights = true; }, "x",
       copied(FailureReason::ElevatedTarget, elevated)},
      {"same rights", [](auto&) {}, "x", Inserted{DeliveryMethod::Type, true}},
      {"typing refused", [](auto& in) { in.typing_failure = "no XTEST"; }, "x",
       copied(FailureReason::InputFailed, "Typing failed: simulating input failed: (no XTEST)")},
      {"paste chord refused", [](auto& in) { in.chord_failure = "no key for V"; }, "a\nb",
       copied(FailureReason::InputFailed, "Paste failed: no key for V")},
  };
  for (const auto& c : cases) {
    input = {};
    input.target = kWindow;
    c.script(input);
    EXPECT_EQ(insert(c.text), c.expected) << c.name;
    // Every Copied outcome leaves the job's own text on the clipboard.
    if (std::holds_alternative<Copied>(c.expected)) {
      EXPECT_EQ(clipboard.text(), c.text) << c.name;
    }
  }
  // A job without any target is answered with NoTarget.
  EXPECT_EQ(insert_worker(ports, InsertJob{"x", {}, std::nullopt, InsertMethod::Auto}),
            (InsertOutcome{copied(FailureReason::NoTarget, "There was no window to insert into.")}));
}

TEST_F(InsertWorkerTest, ANullCharacterIsNeverTyped) {
  EXPECT_EQ(insert(std::string("a\0b", 3), InsertMethod::Type),
            (InsertOutcome{copied(
                FailureReason::InputFailed,
                "Typing failed: you tried to simulate invalid input: (the text contained a null byte)")}));
  // The null byte is caught after activation but before any keystroke.
  EXPECT_EQ(input.actions, (std::vector<std::string>{"activate"}));
}

TEST_F(InsertWorkerTest, FailsOutrightWhenTheClipboardRefusesTheTextToo) {
  input.exists = false;
  clipboard.set_failure = "The native clipboard is not accessible due to being held by another party.";
  // When the fallback copy also fails, the result is Failed, carrying the refusal sentence
  // followed by the clipboard error.
  EXPECT_EQ(insert("x"),
            (InsertOutcome{
                Failed{"The window you were typing in has closed. Copying to the clipboard also failed: "
                       "Clipboard unavailable: The native clipboard is not accessible due to being held by "
                       "another party."}}));
}

TEST_F(InsertWorkerTest, RestoresAMinimisedTargetAndRetriesARefusedActivationAfterAnAltTap) {
  input.minimized = true;
  input.activation_refused = true;
  insert("x");
  // A minimised window is restored before activating; when activation is refused, a bare Alt chord
  // is sent and activation tried once more before typing.
  EXPECT_EQ(input.actions,
            (std::vector<std::string>{"restore", "activate", "chord Alt+", "activate", "type x"}));
}

TEST_F(InsertWorkerTest, ExtraTerminalNamesComeFromTheJob) {
  // The job's second field adds "gedit" to the terminal names, so a two-line paste into it is
  // refused like one into xterm.
  InsertJob job{"a\nb", {"gedit"}, InsertTarget{"gedit", "Gedit", kWindow, 31, kWindow}, InsertMethod::Paste};
  EXPECT_EQ(
      insert_worker(ports, std::move(job)),
      (InsertOutcome{copied(FailureReason::Terminal,
                            "It has several lines, and in a terminal each line break acts as Enter.")}));
}

}  // namespace
}  // namespace kivo::launcher
