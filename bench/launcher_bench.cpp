// From a synthetic shortcut press to the launcher mapped, focused and its page's "launcher:open"
// handler run (the page answers with launcher_ready), over 50 presses; beside it a minimal
// resident GTK + WebKitGTK window of our own shown on the same key, whose page answers a message,
// the two taking turns press by press.
// Then three letters typed 0, 10 and 20 ms after the shortcut, looked for in the search box, and
// what reading a GTK text window's caret through the accessibility bus adds to the shortcut.
// Run under tests/desktop/with_display.sh (see bench/launcher.sh).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "commands/commands.h"
#include "core/app.h"
#include "desktop/page_script.h"
#include "launcher/launcher.h"
#include "launcher/shortcut.h"
#include "platform/linux/caret_atspi.h"

namespace {

using Clock = std::chrono::steady_clock;
// Presses of the shortcut for each window, and also the number of caret lookups.
constexpr int kPresses = 50;

// Runs main-loop iterations without blocking, so it spins until done holds or the limit passes; a
// press that never completes is recorded at about the 10 s limit, not reported apart.
void pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = Clock::now() + limit;
  while (!done() && Clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// Keeps the main loop turning for the whole span, so events and page messages are still handled
// while waiting.
void pump_for(std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  pump_until([&] { return Clock::now() >= end; });
}

// Sends synthetic key events to the X server through XTest; the flush after each one sends it at
// once rather than leaving it in Xlib's buffer.
struct Keyboard {
  Display* display = XOpenDisplay(nullptr);
  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down, 0);
    XFlush(display);
  }
  // Alt+K: Alt held down around a press and release of k.
  void shortcut() {
    key(XK_Alt_L, true);
    key(XK_k, true);
    key(XK_k, false);
    key(XK_Alt_L, false);
  }
  void letter(KeySym keysym) {
    key(keysym, true);
    key(keysym, false);
  }
};

struct Figures {
  double median, p95;
};

// Sorts a copy; with 50 samples the median is index 25 and the p95 index 47, clamped to the last
// sample. The samples must not be empty.
Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 95 / 100)]};
}

// The yardstick: a resident window with a webview whose page posts back when told it was shown.
struct MinimalWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set when the page posts to the bench handler, and reset after each press.
  std::optional<Clock::time_point> answered;

  // Registers the message handler before the view is made, so the page's postMessage reaches
  // answered.
  MinimalWindow() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    g_signal_connect(content, "script-message-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
                       static_cast<MinimalWindow*>(self)->answered = Clock::now();
                     }),
                     this);
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    webkit_web_view_load_html(
        view,
        "<input id=q autofocus><script>window.shown=()=>window.webkit.messageHandlers.bench."
        "postMessage(1)</script>",
        "about:blank");
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bench minimal");
    gtk_window_set_default_size(GTK_WINDOW(window), 560, 420);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Showing and then hiding leaves the window realized and its page loading while hidden, so a
    // press measures presenting it rather than creating it.
    gtk_widget_show_all(window);
    gtk_widget_hide(window);
  }
  // The timed press ends when the page's message has arrived and the window is active.
  void show() {
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_evaluate_javascript(view, "window.shown()", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
};

}  // namespace

// The caret lookup the shortcut makes before showing the launcher, against the insertion tests'
// text window (another process) holding the focus.
void measure_caret_lookup(kivo::platform::Platform& platform) {
  // The probe is looked for in the tests folder beside the folder that holds this executable.
  const auto probe = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests" /
                     "kivo_insert_probe";
  const auto text = std::filesystem::temp_directory_path() / "kivo-bench-caret.txt";
  const std::string probe_path = probe.string(), text_path = text.string();
  gchar* argv[] = {const_cast<gchar*>(probe_path.c_str()), const_cast<gchar*>("window"),
                   const_cast<gchar*>(text_path.c_str()), nullptr};
  GPid pid = 0;
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, nullptr,
                                &out, nullptr, nullptr)) {
    std::printf("caret lookup: the text window %s could not be started\n", probe_path.c_str());
    return;
  }
  std::string line;
  char c = 0;
  while (read(out, &c, 1) == 1 && c != '\n') line += c;
  close(out);
  // No line gives window 0; a line that is not a number makes stoull throw.
  const std::uint64_t window = line.empty() ? 0 : std::stoull(line);
  // The probe's window is activated and awaited as the focused one, then given 300 ms to settle
  // before the lookups begin.
  platform.input->activate(window);
  pump_until([&] { return platform.input->focused_window() == window; });
  pump_for(std::chrono::milliseconds(300));
  std::vector<double> samples;
  int found = 0;
  for (int i = 0; i < kPresses; ++i) {
    const auto start = Clock::now();
    // Each lookup asks the accessibility bus for the probe process's caret with a 30 ms limit;
    // found counts the lookups that returned one.
    found += kivo::platform::linux_desktop::accessible_caret(static_cast<std::uint32_t>(pid),
                                                             std::chrono::milliseconds(30))
                 ? 1
                 : 0;
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    pump_for(std::chrono::milliseconds(20));
  }
  const Figures lookup = figures(samples);
  std::printf("caret lookup: median %.1f ms, p95 %.1f ms over %d lookups, caret found %d times\n",
              lookup.median, lookup.p95, kPresses, found);
  // Ends the probe, releases its pid and removes its text file.
  kill(pid, SIGTERM);
  g_spawn_close_pid(pid);
  std::filesystem::remove(text);
}

int main() {
  using namespace kivo;
  platform::prepare_process_environment();
  // mkdtemp fills in the XXXXXX; HOME and the XDG folders point into it, so the run keeps its data
  // away from the user's.
  char pattern[] = "/tmp/kivo-launcher-bench-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  const context::AppContext context = context::build_context(commands::command_names());
  platform::Platform platform = platform::make_desktop_platform(context);
  App app(platform, context, {"kivo", "--background"});
  std::optional<Clock::time_point> ready_at;
  // Notes when the page sends launcher_ready and still passes every call on to the dispatcher.
  platform.host->set_command_handler([&](platform::CommandCall& call) {
    if (call.name == "launcher_ready") ready_at = Clock::now();
    return commands::invoke_dispatcher(app, call);
  });
  platform.host->set_window_event_handler([&](const std::string& label, platform::WindowEvent event) {
    launcher::on_main_window_event(app, label, event);
  });
  launcher::install_shortcut_handler(app);

  return platform.host->run([&] {
    if (!setup(app)) std::exit(1);
    Keyboard keyboard;
    MinimalWindow minimal;
    // Three seconds for both pages to load before the first press.
    pump_for(std::chrono::seconds(3));  // pages loaded

    // One press of the shortcut, timed until `done`; `reset` hides what it showed.
    auto press = [&](const std::function<bool()>& done, const std::function<void()>& reset) {
      const auto start = Clock::now();
      keyboard.shortcut();
      pump_until(done);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      reset();
      pump_for(std::chrono::milliseconds(150));
      return ms;
    };
    // Looks only at this process's toplevel windows: true when one with the given title is active.
    auto is_active = [](const char* title) {
      GList* windows = gtk_window_list_toplevels();
      bool active = false;
      for (GList* item = windows; item; item = item->next) {
        const char* own = gtk_window_get_title(GTK_WINDOW(item->data));
        if (own && std::string(own) == title && gtk_window_is_active(GTK_WINDOW(item->data))) active = true;
      }
      g_list_free(windows);
      return active;
    };
    auto press_kivo = [&] {
      // Installed again before each of its presses, because press_minimal replaces the shortcut
      // handler.
      launcher::install_shortcut_handler(app);
      // Both must hold: the page answered launcher_ready and the launcher window is active.
      return press([&] { return ready_at.has_value() && is_active("Kivo"); },
                   [&] {
                     ready_at.reset();
                     launcher::hide_launcher(app);
                   });
    };
    // The same key shows the yardstick instead.
    auto press_minimal = [&] {
      // The same key now shows the yardstick; only the press, not the release, shows it.
      platform.desktop->set_shortcut_handler([&](platform::KeyState state) {
        if (state == platform::KeyState::Pressed) minimal.show();
      });
      return press([&] { return minimal.answered.has_value() && is_active("bench minimal"); },
                   [&] {
                     minimal.answered.reset();
                     gtk_widget_hide(minimal.window);
                   });
    };
    // The two take turns press by press, each first every other time, so that a burst of load on
    // the machine weighs on both alike.
    std::vector<double> kivo_samples, minimal_samples;
    // Even presses start with the launcher, odd ones with the yardstick.
    for (int i = 0; i < kPresses; ++i) {
      if (i % 2 == 0) {
        kivo_samples.push_back(press_kivo());
        minimal_samples.push_back(press_minimal());
      } else {
        minimal_samples.push_back(press_minimal());
        kivo_samples.push_back(press_kivo());
      }
    }
    const Figures kivo_figures = figures(kivo_samples);
    const Figures minimal_figures = figures(minimal_samples);
    // The launcher takes the shortcut back for the typing rounds.
    launcher::install_shortcut_handler(app);

    // Letters typed right behind the shortcut.
    constexpr std::array kTyped{std::pair{0, 'a'}, std::pair{10, 'b'}, std::pair{20, 'c'}};
    constexpr int kRounds = 10;
    std::array<int, kTyped.size()> arrived{};
    int whole_rounds = 0;
    for (int round = 0; round < kRounds; ++round) {
      keyboard.shortcut();
      const auto start = Clock::now();
      for (const auto& [delay, letter] : kTyped) {
        // The main loop keeps turning while waiting, so each letter is sent at its delay after the
        // shortcut: 0, 10 and 20 ms.
        while (Clock::now() - start < std::chrono::milliseconds(delay))
          g_main_context_iteration(nullptr, FALSE);
        // Lowercase letter keysyms follow one another from XK_a, so 'c' gives XK_a + 2.
        keyboard.letter(XK_a + (letter - 'a'));
      }
      // 600 ms for the letters to reach the search box.
      pump_for(std::chrono::milliseconds(600));
      std::optional<std::string> value;
      // The answer is the JSON text of the value, with its quotes; a failed script leaves an empty
      // string, which counts no letters.
      desktop_test::run_script("main",
                               "const e = document.activeElement; return e && 'value' in e ? e.value : '';",
                               [&](bool ok, const std::string& json) { value = ok ? json : ""; });
      pump_until([&] { return value.has_value(); });
      // A letter counts as arrived wherever it appears in the box, whatever the order.
      for (std::size_t i = 0; i < kTyped.size(); ++i)
        if (value->find(kTyped[i].second) != std::string::npos) ++arrived[i];
      // The JSON text of the box's value, so "abc" is compared with its quotes.
      if (value == "\"abc\"") ++whole_rounds;
      launcher::hide_launcher(app);
      pump_for(std::chrono::milliseconds(200));
    }

    std::printf("launcher: median %.1f ms, p95 %.1f ms over %d presses\n", kivo_figures.median,
                kivo_figures.p95, kPresses);
    std::printf("minimal window: median %.1f ms, p95 %.1f ms over %d presses\n", minimal_figures.median,
                minimal_figures.p95, kPresses);
    // The launcher's p95 over the yardstick's: 45 ms against 40 ms gives 1.13.
    std::printf("p95 ratio %.2f (goal at most 1.3), p95 under 50 ms: %s\n",
                kivo_figures.p95 / minimal_figures.p95, kivo_figures.p95 < 50 ? "yes" : "no");
    for (std::size_t i = 0; i < kTyped.size(); ++i)
      std::printf("letter typed %d ms after the shortcut: reached the search box %d of %d times\n",
                  kTyped[i].first, arrived[i], kRounds);
    std::printf("rounds with exactly \"abc\" in the search box: %d of %d\n", whole_rounds, kRounds);
    // Runs after all the launcher figures are printed, so the probe's window does not take the
    // focus during the presses.
    measure_caret_lookup(platform);
    std::fflush(stdout);
    std::error_code ignored;
    // Removes the temporary home with everything the run left in it, ignoring any error.
    std::filesystem::remove_all(home, ignored);
    app.host().exit(0);
  });
}
