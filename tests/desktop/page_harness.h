// Helpers for the test programs that drive the real host on the virtual display: running the loop
// until something holds, running script in a page, a throw-away home, and the tests run after the
// real setup inside the loop.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "app/run.h"
#include "core/app.h"
#include "core/state.h"
#include "page_script.h"

namespace kivo::desktop_test {

inline gboolean keep_ticking(gpointer) { return G_SOURCE_CONTINUE; }

// Runs the loop until `done` holds or `limit` passes; the loop keeps serving the pages meanwhile.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // A tick wakes the blocking loop now and then, so the wait sleeps between events instead of
  // spinning and taking the processor from the programs it watches.
  const guint tick = g_timeout_add(5, keep_ticking, nullptr);
  bool held = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

// The parsed result of an async function body run in the page of `label`; {"scriptError": text}
// when the script failed.
inline nlohmann::json run_in(const std::string& label, const std::string& body,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The answer may come after a time-out returned: it lands in a slot the callback shares.
  auto result = std::make_shared<std::optional<nlohmann::json>>();
  run_script(label, body, [result](bool ok, const std::string& text) {
    *result = ok ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json{{"scriptError", text}};
  });
  pump_until([&] { return result->has_value(); }, limit);
  return result->value_or(nlohmann::json{{"scriptError", "no result in time"}});
}

// The last lines of the program's log: the page's console warnings and errors are among them.
inline std::string log_tail(App& app, std::size_t lines = 20) {
  std::ifstream in(app_state_of(app).log_dir / "kivo.log");
  std::deque<std::string> kept;
  for (std::string line; std::getline(in, line);) {
    kept.push_back(std::move(line));
    if (kept.size() > lines) kept.pop_front();
  }
  std::string text;
  for (const auto& line : kept) text += "  " + line + "\n";
  return text.empty() ? "  (empty)\n" : text;
}

// What a page that is not ready is doing, for the failure message: its last answer, its load and
// its web process.
inline std::string page_state(const std::string& label, const nlohmann::json& answer) {
  WebKitWebView* view = page_view(label);
  if (!view) return "no window " + label;
  const char* uri = webkit_web_view_get_uri(view);
  std::ostringstream state;
  state << "the page of " << label << " answered " << answer.dump() << "; address \"" << (uri ? uri : "")
        << "\"" << (webkit_web_view_is_loading(view) ? ", loading at " : ", loaded to ")
        << webkit_web_view_get_estimated_load_progress(view)
        << (webkit_web_view_get_is_web_process_responsive(view) ? "" : ", its web process not responding");
  return state.str();
}

// Waits until the page of `label` has loaded with the bridge in place.
inline ::testing::AssertionResult wait_for_page(App& app, const std::string& label) {
  nlohmann::json answer;
  const bool ready = pump_until([&] {
    answer = run_in(label, "return document.readyState === 'complete' && !!window.__KIVO_HOST__;");
    return answer == true;
  });
  if (ready) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << page_state(label, answer) << "\nkivo.log ends:\n" << log_tail(app);
}

// A fresh home with its XDG folders inside, set in the environment; `prefix` names it under /tmp.
inline std::filesystem::path make_home(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  const std::filesystem::path home = mkdtemp(pattern.data());
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  return home;
}

// Runs the host's loop, the real setup inside it, then every test; returns the process's exit code.
inline int run_tests_after_setup(App& app) {
  int failures = 1;
  const int code = app.host().run([&] {
    if (const auto set_up = setup(app); !set_up) {
      std::fprintf(stderr, "setup failed: %s\n", set_up.error().c_str());
      app.host().exit(1);
      return;
    }
    failures = RUN_ALL_TESTS();
    app.host().exit(failures);
  });
  return code == 0 ? failures : code;
}

}  // namespace kivo::desktop_test
