// The GTK clipboard's snapshot against another client that owns the clipboard on a connection of
// its own: what comes back, in which order, within which budget, and how many requests the owner
// sees at once. Runs under with_display.sh.
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "page_harness.h"
#include "platform/linux/clipboard_gtk.h"

// Last: the X headers define names (None, Status, True) the ones above use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kivo {
namespace {

using desktop_test::pump_until;
using platform::ClipboardEntry;
using platform::ClipboardRead;
using platform::ClipboardReadError;
using platform::linux_desktop::make_gtk_clipboard;

// Another client holding the clipboard with `formats` in this order, served by a thread of its own.
// A format without data is refused when asked for.
class ForeignOwner {
 public:
  struct Format {
    std::string target;
    std::optional<std::string> data;
  };
  enum class Answers {
    AtOnce,
    // Holds every answer until each format has been asked for, then gives them last asked first: a
    // reader that waits for one answer before its next request never gets any.
    OnceAllAsked,
    // Holds every answer until release().
    WhenReleased,
  };

  ForeignOwner(std::vector<Format> formats, Answers answers)
      : formats_(std::move(formats)), answers_(answers), display_(XOpenDisplay(nullptr)) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    take_clipboard();
    thread_ = std::thread([this] { serve(); });
  }
  ~ForeignOwner() {
    stop_ = true;
    wake();
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    close(wake_);
  }
  ForeignOwner(const ForeignOwner&) = delete;
  ForeignOwner& operator=(const ForeignOwner&) = delete;

  void release() {
    released_ = true;
    wake();
  }
  // The most data requests it held unanswered at one time.
  std::size_t most_waiting() const { return most_waiting_; }
  std::size_t targets_asked() const { return targets_asked_; }

 private:
  // GTK keeps the targets it last read until it hears the owner changed: a read right after taking
  // the clipboard would get the previous owner's list.
  void take_clipboard() {
    GtkClipboard* gtk_clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The first get asks the server for owner changes: that request must arrive before the change.
    gdk_display_sync(gdk_display_get_default());
    struct Seen {
      Window owner;
      bool seen = false;
    } seen{window_};
    const auto on_change = +[](GtkClipboard*, GdkEventOwnerChange* change, gpointer data) {
      auto& wanted = *static_cast<Seen*>(data);
      if (change->owner && gdk_x11_window_get_xid(change->owner) == wanted.owner) wanted.seen = true;
    };
    const gulong handler = g_signal_connect(gtk_clipboard, "owner-change", G_CALLBACK(on_change), &seen);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    const bool seen_in_time = pump_until([&] { return seen.seen; });
    g_signal_handler_disconnect(gtk_clipboard, handler);
    EXPECT_TRUE(seen_in_time) << "GTK never saw the clipboard change hands";
  }

  void wake() {
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  void serve() {
    while (!stop_) {
      if (released_) answer_waiting();
      // Last before the poll: every write (a flush too) may read events off the socket into the
      // queue, and the poll would then sleep on them. XPending flushes and takes those in.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) take(event.xselectionrequest);
      }
      pollfd watched[] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(watched, 2, -1);
      std::uint64_t count = 0;
      (void)!read(wake_, &count, sizeof count);
    }
  }

  void take(const XSelectionRequestEvent& request) {
    if (request.target == targets_) {
      ++targets_asked_;
      std::vector<Atom> atoms{targets_};
      for (const auto& format : formats_)
        atoms.push_back(XInternAtom(display_, format.target.c_str(), False));
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      notify(request, request.property);
      return;
    }
    waiting_.push_back(request);
    most_waiting_ = std::max<std::size_t>(most_waiting_, waiting_.size());
    const auto asked = [&](const Format& format) {
      const Atom atom = XInternAtom(display_, format.target.c_str(), False);
      return std::ranges::any_of(asked_, [&](Atom seen) { return seen == atom; });
    };
    asked_.push_back(request.target);
    if (answers_ == Answers::AtOnce ||
        (answers_ == Answers::OnceAllAsked && std::ranges::all_of(formats_, asked)))
      answer_waiting();
  }

  void answer_waiting() {
    while (!waiting_.empty()) {
      const XSelectionRequestEvent request = waiting_.back();
      waiting_.pop_back();
      char* name = XGetAtomName(display_, request.target);
      const std::string target = name ? name : "";
      XFree(name);
      const auto format = std::ranges::find(formats_, target, &Format::target);
      if (format == formats_.end() || !format->data) {
        notify(request, 0);
      } else {
        XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(format->data->data()),
                        static_cast<int>(format->data->size()));
        notify(request, request.property);
      }
    }
  }

  void notify(const XSelectionRequestEvent& request, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  }

  const std::vector<Format> formats_;
  const Answers answers_;
  Display* display_;
  int wake_ = -1;
  Window window_ = 0;
  Atom clipboard_ = 0;
  Atom targets_ = 0;
  std::vector<XSelectionRequestEvent> waiting_;  // the thread's
  std::vector<Atom> asked_;                      // the thread's
  std::atomic<std::size_t> most_waiting_ = 0;
  std::atomic<std::size_t> targets_asked_ = 0;
  std::atomic<bool> released_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

using Format = ForeignOwner::Format;
using Answers = ForeignOwner::Answers;

// Runs one snapshot to its end; none when `done` never ran.
std::optional<ClipboardRead> snapshot(platform::Clipboard& clipboard, std::size_t budget) {
  struct Answer {
    std::optional<ClipboardRead> read;
    int calls = 0;
  };
  // Shared with the callback: one that GTK runs after this wait gave up must land somewhere alive.
  const auto answer = std::make_shared<Answer>();
  clipboard.read_all(budget, [answer](ClipboardRead result) {
    ++answer->calls;
    answer->read = std::move(result);
  });
  if (!pump_until([&] { return answer->read.has_value(); })) return std::nullopt;
  EXPECT_EQ(answer->calls, 1);
  return answer->read;
}

std::vector<std::string> targets_of(const std::vector<ClipboardEntry>& entries) {
  std::vector<std::string> targets;
  for (const auto& entry : entries) targets.push_back(entry.target);
  return targets;
}

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The owner gives nothing before it has seen every request: only a reader that asks for all
// formats at once gets them, in the owner's order whatever order the answers come in.
TEST(GtkClipboardSnapshot, AsksForEveryFormatAtOnceAndKeepsTheOwnersOrder) {
  const std::vector<Format> formats = {{"UTF8_STRING", "earlier text"},
                                       {"text/html", "<b>earlier</b>"},
                                       {"application/x-refused", std::nullopt},
                                       {"image/png", kPng}};
  ForeignOwner owner(formats, Answers::OnceAllAsked);
  const auto clipboard = make_gtk_clipboard();
  const auto read = snapshot(*clipboard, 1024);
  ASSERT_TRUE(read) << "the snapshot never ended";
  ASSERT_TRUE(*read);
  EXPECT_EQ(targets_of(**read), (std::vector<std::string>{"UTF8_STRING", "text/html", "image/png"}));
  EXPECT_EQ((**read)[0], (ClipboardEntry{"UTF8_STRING", "UTF8_STRING", 8, "earlier text"}));
  EXPECT_EQ((**read)[2].data, kPng);
  EXPECT_EQ(owner.most_waiting(), formats.size());
  EXPECT_EQ(owner.targets_asked(), 1u);
}

TEST(GtkClipboardSnapshot, WhatTheOwnerOffersAndGives) {
  struct Case {
    const char* name;
    std::vector<Format> formats;
    std::vector<std::string> saved;
  };
  const std::vector<Case> cases = {
      {"nothing but the protocol's own targets", {}, {}},
      {"every format refused", {{"UTF8_STRING", std::nullopt}, {"text/html", std::nullopt}}, {}},
      {"an empty format is kept", {{"text/plain", ""}, {"UTF8_STRING", "x"}}, {"text/plain", "UTF8_STRING"}},
      {"the refused one left out between others",
       {{"text/html", "<i>a</i>"}, {"STRING", std::nullopt}, {"UTF8_STRING", "a"}},
       {"text/html", "UTF8_STRING"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForeignOwner owner(c.formats, Answers::AtOnce);
    const auto read = snapshot(*make_gtk_clipboard(), 1024);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(targets_of(**read), c.saved);
  }
}

TEST(GtkClipboardSnapshot, AnEmptyClipboardGivesAnEmptySnapshot) {
  // No client owns the clipboard once the last owner has gone.
  { ForeignOwner gone({{"UTF8_STRING", "x"}}, Answers::AtOnce); }
  const auto read = snapshot(*make_gtk_clipboard(), 1024);
  ASSERT_TRUE(read && *read);
  EXPECT_TRUE((*read)->empty());
}

TEST(GtkClipboardSnapshot, ExactlyTheBudgetIsSavedAndOneByteMoreIsTooLarge) {
  const std::vector<Format> formats = {{"UTF8_STRING", "12345"}, {"text/html", "<b>6</b>"}};  // 13 bytes
  for (const auto& [budget, fits] : {std::pair{std::size_t{13}, true}, std::pair{std::size_t{12}, false}}) {
    SCOPED_TRACE(budget);
    ForeignOwner owner(formats, Answers::OnceAllAsked);
    const auto read = snapshot(*make_gtk_clipboard(), budget);
    ASSERT_TRUE(read);
    if (fits) {
      ASSERT_TRUE(*read);
      EXPECT_EQ(targets_of(**read), (std::vector<std::string>{"UTF8_STRING", "text/html"}));
    } else {
      EXPECT_EQ(*read, ClipboardRead(std::unexpected(ClipboardReadError::TooLarge)));
    }
  }
}

// A read given up on (too large, or past the caller's bound with the backend gone) still gets the
// owner's later answers; they must land nowhere. The next snapshot's answer comes behind them.
TEST(GtkClipboardSnapshot, AnswersAfterTheReadEndedAreDropped) {
  {
    const std::vector<Format> formats = {
        {"UTF8_STRING", "small"}, {"text/html", "<b>small</b>"}, {"image/png", std::string(4096, 'p')}};
    ForeignOwner owner(formats, Answers::OnceAllAsked);
    const auto clipboard = make_gtk_clipboard();
    // The image comes first, and alone is over the budget: the two answers behind it arrive late.
    EXPECT_EQ(snapshot(*clipboard, 1024), ClipboardRead(std::unexpected(ClipboardReadError::TooLarge)));
    const auto again = snapshot(*clipboard, 8192);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->size(), formats.size());
  }
  {
    ForeignOwner owner({{"UTF8_STRING", "late"}, {"text/html", "<i>late</i>"}}, Answers::WhenReleased);
    int calls = 0;
    {
      const auto abandoned = make_gtk_clipboard();
      abandoned->read_all(1024, [&](ClipboardRead) { ++calls; });
      ASSERT_TRUE(pump_until([&] { return owner.most_waiting() == 2; }));
    }
    owner.release();
    ASSERT_TRUE(pump_until([&] { return calls == 1; }));
    ForeignOwner next({{"UTF8_STRING", "next"}}, Answers::AtOnce);
    const auto read = snapshot(*make_gtk_clipboard(), 1024);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(targets_of(**read), (std::vector<std::string>{"UTF8_STRING"}));
    EXPECT_EQ(calls, 1);
  }
}

// Our own contents are answered inside the request itself, before the next one is sent.
TEST(GtkClipboardSnapshot, ReadsBackWhatThisProcessHolds) {
  const auto clipboard = make_gtk_clipboard();
  ASSERT_TRUE(clipboard->set_text("ours"));
  const auto read = snapshot(*clipboard, 1024);
  ASSERT_TRUE(read && *read);
  ASSERT_FALSE((*read)->empty());
  EXPECT_EQ((*read)->front(), (ClipboardEntry{"UTF8_STRING", "UTF8_STRING", 8, "ours"}));
  EXPECT_EQ(std::ranges::count(targets_of(**read), std::string("x-kde-passwordManagerHint")), 0);

  const std::vector<ClipboardEntry> saved = {{"text/html", "text/html", 8, "<b>kept</b>"},
                                             {"UTF8_STRING", "UTF8_STRING", 8, "kept"}};
  ASSERT_TRUE(clipboard->restore(saved));
  const auto restored = snapshot(*clipboard, 1024);
  ASSERT_TRUE(restored && *restored);
  EXPECT_EQ(**restored, saved);
  // Emptied while the backend lives: the next owner's arrival then has nothing of ours to forget.
  ASSERT_TRUE(clipboard->restore({}));
}

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
