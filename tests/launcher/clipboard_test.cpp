/*
 * Tests paste_text's clipboard round trip over FakeInsertPorts and the fake clock. Each test
 * starts with another app's two-format contents on the clipboard, pastes, then advances the
 * desktop clock to see whether and when the restorer puts the snapshot back. paste_text yields
 * true when a restore was scheduled and false when it pasted without one. The cases cover the
 * restore delay, a newer writer, a repeated paste, the size budget, failures along the way, a
 * silent owner, a slow main loop, a focus change and exit.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "launcher/insert_fixture.h"

namespace kivo::launcher {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardEntry;

// Two formats, so a restore that brought back only the text would fail the comparisons.
const std::vector<ClipboardEntry> kTheirs = {{"UTF8_STRING", "UTF8_STRING", 8, "theirs"},
                                             {"text/html", "text/html", 8, "<b>theirs</b>"}};

struct ClipboardTest : testing::Test, FakeInsertPorts {
  ClipboardTest() { clipboard.set_by_other(kTheirs); }

  // Turns a PasteFailure into its sentence so the tests can compare plain strings.
  std::expected<bool, std::string> paste(const std::string& text) {
    const auto pasted = paste_text(ports, text, false);
    if (!pasted) return std::unexpected(pasted.error().sentence);
    return *pasted;
  }
};

TEST_F(ClipboardTest, PutsEveryFormatBack900MsAfterThePaste) {
  EXPECT_EQ(paste("ours"), true);
  EXPECT_EQ(input.actions, (std::vector<std::string>{"chord Ctrl+V"}));
  EXPECT_EQ(clipboard.text(), "ours");
  // The restore is due at exactly 900ms: 899ms still shows ours, one more millisecond brings
  // kTheirs back.
  desktop.advance(899ms);
  EXPECT_EQ(clipboard.text(), "ours");
  desktop.advance(1ms);
  EXPECT_EQ(clipboard.contents, kTheirs);
}

TEST_F(ClipboardTest, LeavesTheClipboardAloneWhenSomeoneWroteItMeanwhile) {
  ASSERT_TRUE(paste("ours"));
  const std::vector<ClipboardEntry> newer = {{"UTF8_STRING", "UTF8_STRING", 8, "newer"}};
  desktop.advance(500ms);
  // Another app writes at 500ms; at 900ms the restorer finds the clipboard no longer ours and
  // leaves it.
  clipboard.set_by_other(newer);
  desktop.advance(400ms);
  EXPECT_EQ(clipboard.contents, newer);
}

TEST_F(ClipboardTest, ASecondPasteOfTheSameTextStopsTheFirstRestore) {
  ASSERT_TRUE(paste("same"));
  desktop.advance(500ms);
  ASSERT_TRUE(paste("same"));
  desktop.advance(400ms);  // the first restore is due, but its paste no longer owns the clipboard
  EXPECT_EQ(clipboard.text(), "same");
  desktop.advance(500ms);  // the second restores what it found: the first paste's text
  EXPECT_EQ(clipboard.contents, (std::vector<ClipboardEntry>{{"UTF8_STRING", "UTF8_STRING", 8, "same"}}));
}

TEST_F(ClipboardTest, AnEmptyClipboardComesBackEmpty) {
  // An empty snapshot is restored as empty, not skipped.
  clipboard.set_by_other({});
  EXPECT_EQ(paste("ours"), true);
  desktop.advance(900ms);
  EXPECT_TRUE(clipboard.contents.empty());
}

TEST_F(ClipboardTest, Keeps64MiBButNotOneByteMore) {
  // The two halves add up to exactly kClipboardBudget and are kept; the second snapshot is one
  // byte over, so the paste goes on without a restore.
  const std::string half(kClipboardBudget / 2, 'x');
  clipboard.set_by_other({{"a", "a", 8, half}, {"b", "b", 8, half}});
  EXPECT_EQ(paste("ours"), true);
  desktop.advance(900ms);
  EXPECT_EQ(clipboard.contents.size(), 2u);

  clipboard.set_by_other({{"a", "a", 8, half}, {"b", "b", 8, half + "x"}});
  EXPECT_EQ(paste("ours"), false);
  EXPECT_EQ(restorer->waiting(), 0u);
  desktop.advance(900ms);
  EXPECT_EQ(clipboard.text(), "ours");
}

TEST_F(ClipboardTest, FailuresToSetOrToPasteRestoreNothing) {
  // A failed set sends no chord; a failed chord leaves our text in place and schedules no restore.
  clipboard.set_failure = "Unknown error while interacting with the clipboard: no";
  EXPECT_EQ(paste("ours"),
            std::unexpected(std::string(
                "Clipboard unavailable: Unknown error while interacting with the clipboard: no")));
  EXPECT_TRUE(input.actions.empty());

  clipboard.set_failure.reset();
  input.chord_failure = "not all input events were sent";
  EXPECT_EQ(paste("ours"), std::unexpected(std::string("Paste failed: not all input events were sent")));
  EXPECT_EQ(restorer->waiting(), 0u);
  EXPECT_EQ(clipboard.text(), "ours");
}

TEST_F(ClipboardTest, AFailedHistoryHintStillPastesAndRestores) {
  // A failed history hint still pastes and restores; copy_text_to_clipboard reports it as an error
  // with placed still true.
  clipboard.history_hint_fails = true;
  EXPECT_EQ(paste("ours"), true);
  desktop.advance(900ms);
  EXPECT_EQ(clipboard.contents, kTheirs);

  const auto copied = copy_text_to_clipboard(clipboard, "copied");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().sentence,
            "Clipboard unavailable: Unknown error while interacting with the clipboard: Failed to exclude "
            "data from "
            "clipboard history");
  EXPECT_TRUE(copied.error().placed);
  EXPECT_EQ(clipboard.text(), "copied");
}

TEST_F(ClipboardTest, ExitWaitsOutAPendingRestoreThenHandsTheClipboardOver) {
  ASSERT_TRUE(paste("ours"));
  // 300ms have passed, so flush sleeps once for the remaining 600ms of the 900ms delay, restores,
  // then hands the clipboard to the manager once.
  desktop.advance(300ms);
  std::vector<std::chrono::milliseconds> slept;
  restorer->flush([&](std::chrono::milliseconds delay) {
    slept.push_back(delay);
    EXPECT_EQ(clipboard.text(), "ours");  // never early: the target may still be reading it
    desktop.advance(delay);
  });
  EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{600ms}));
  EXPECT_EQ(clipboard.contents, kTheirs);
  EXPECT_EQ(clipboard.manager_handovers, 1);
  EXPECT_EQ(restorer->waiting(), 0u);
}

// An owner that never answers must not hold the paste: it goes on without the user's contents.
TEST_F(ClipboardTest, AnOwnerThatNeverAnswersOnlyCostsTheSnapshot) {
  // With this flag the snapshot read gets no answer; the paste warns, still sends the chord, and
  // schedules no restore.
  clipboard.owner_never_answers = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(paste("ours"), false);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      logged.find("[WARN] clipboard contents cannot be preserved: The clipboard is in use by another app."),
      std::string::npos)
      << logged;
  EXPECT_EQ(input.actions, (std::vector<std::string>{"chord Ctrl+V"}));
  EXPECT_EQ(clipboard.text(), "ours");
  EXPECT_EQ(restorer->waiting(), 0u);
}

// The limit is the owner's: a snapshot that first waits behind a busy main loop still gets all of it.
TEST_F(ClipboardTest, ABusyMainLoopDoesNotCountAgainstTheOwner) {
  // Each posted work runs on its own thread after a 300ms wall-clock delay; the jthreads join when
  // loop goes out of scope.
  std::vector<std::jthread> loop;
  InsertPorts busy = ports;
  busy.post_to_main = [&loop](std::function<void()> work) {
    loop.emplace_back([work = std::move(work)] {
      std::this_thread::sleep_for(300ms);
      work();
    });
  };
  EXPECT_EQ(paste_text(busy, "ours", false), true);
  EXPECT_EQ(restorer->waiting(), 1u);
  desktop.advance(900ms);
  EXPECT_EQ(clipboard.contents, kTheirs);
}

TEST_F(ClipboardTest, ARefusedRestoreIsLogged) {
  // Capture starts after the paste, so the warning checked comes from the restore at 900ms.
  clipboard.restore_failure = "the X server did not give us the clipboard";
  ASSERT_TRUE(paste("ours"));
  testing::internal::CaptureStderr();
  desktop.advance(900ms);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("[WARN] could not restore the clipboard: the X server did not give us the clipboard"),
            std::string::npos)
      << logged;
}

// The focus may move while the snapshot is taken: the chord must not go to the window that has it now.
TEST_F(ClipboardTest, FocusMovedDuringTheSnapshotStopsThePaste) {
  // on_read ends the target's focus at the current time, so focused_window reports another window
  // once the snapshot is read and the paste to window 5 stops before any chord.
  input.target = 5;
  clipboard.on_read = [this] { input.focus_until = input.elapsed; };
  const auto pasted = paste_text(ports, "ours", false, 5);
  EXPECT_EQ(pasted,
            std::unexpected(PasteFailure{FailureReason::FocusChanged, "Focus moved to another window."}));
  EXPECT_TRUE(input.actions.empty());
  EXPECT_EQ(restorer->waiting(), 0u);
}

TEST_F(ClipboardTest, ExitWithoutAPendingRestoreStillHandsTheClipboardOver) {
  // With nothing pending flush never sleeps, yet still hands the clipboard over once.
  restorer->flush([](std::chrono::milliseconds) { ADD_FAILURE() << "nothing to wait for"; });
  EXPECT_EQ(clipboard.manager_handovers, 1);
}

}  // namespace
}  // namespace kivo::launcher
