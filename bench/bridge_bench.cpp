// How long answers of the bridge hold the page's thread and the native main thread: the real host
// and page, where cache_read answers catalog-sized texts (20 of 3 MB one after another and all at
// once, as at a start from cache, then one of 60 MB) and many small texts. The page reports the task
// that delivered each answer (WebKit handing over the arguments and the bridge's receive) and the
// longest stretch a chain of tasks saw its thread held; the native side its time in each answer and
// its resident memory after them. Run under tests/desktop/with_display.sh (see bench/bridge.sh).
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/run.h"
#include "commands/commands.h"
#include "core/app.h"
#include "desktop/page_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr std::size_t kCatalogBytes = std::size_t{3} << 20;
constexpr std::size_t kLargestBytes = std::size_t{60} << 20;
constexpr std::size_t kSmallBytes = 64;
constexpr int kCatalogs = 20;
constexpr int kSmallAnswers = 2000;
constexpr int kRounds = 3;

// A catalog snapshot as the cache holds one: a JSON text of records, so most of it is quoted names
// and values, which the envelope's JSON had to escape.
std::string catalog_text(std::size_t bytes, bool accented) {
  static constexpr std::array kNouns{"wrench",    "socket", "pliers", "hammer",
                                     "drill bit", "bolt",   "gasket", "valve"};
  static constexpr std::array kAccentedNouns{"Schlüssel", "Dübel",  "Säge",      "Mutter",
                                             "Zange",     "Ventil", "Lötkolben", "Schraube"};
  std::string text = R"({"catalogId":"c1","version":7,"content":{"records":[)";
  for (std::size_t record = 0; text.size() < bytes; ++record) {
    const std::string noun = accented ? kAccentedNouns[record % 8] : kNouns[record % 8];
    const std::string number = std::to_string(record);
    if (record) text += ',';
    text +=
        R"({"id":"r)" + number + R"(","type":"part","title":"Heavy duty )" + noun + " M" +
        std::to_string(4 + record % 9) + R"(","fields":{"partNumber":{"type":"text","value":"PN)" + number +
        R"(-A"},"price":{"type":"currency","amount":")" + std::to_string(record % 500) +
        R"(.90","currency":"EUR"},"notes":{"type":"text","value":"Suitable for workshop work; \"stainless\" )" +
        noun + R"( finish."}}})";
  }
  return text + "]}}";
}

// The page's side of one scenario: a chain of message tasks notes how long the thread was held
// between its turns; each answer notes how long after the chain's last turn it was in hand.
std::string page_scenario(const std::string& kind, int count, bool at_once) {
  return R"JS(
    const host = window.__KIVO_HOST__;
    const names = Array.from({ length: )JS" +
         std::to_string(count) + R"JS( }, (_, i) => 'bench:)JS" + kind + R"JS(:' + i);
    const channel = new MessageChannel();
    let last = performance.now();
    let longest = 0;
    let turns = 0;
    let running = true;
    let onTurn = null;
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      turns++;
      onTurn?.();
      if (running) channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
    await new Promise((resolve) => { const wait = () => (turns >= 10 ? resolve() : setTimeout(wait, 0)); wait(); });
    longest = 0;
    const delivered = [];
    const texts = [];
    const read = async (name) => {
      const text = await host.invoke('cache_read', { name });
      delivered.push(performance.now() - last);
      texts.push(text);
    };
    const start = performance.now();
    if ()JS" +
         (at_once ? "true" : "false") + R"JS() await Promise.all(names.map(read));
    else for (const name of names) await read(name);
    const total = performance.now() - start;
    // The stretch that held the last answer ends at the chain's next turn.
    await new Promise((resolve) => { onTurn = resolve; });
    running = false;
    // What the first use of each text costs after the chain: a scan of it all.
    const scans = texts.map((text) => {
      const begin = performance.now();
      text.indexOf('\0');
      return performance.now() - begin;
    });
    const characters = texts.reduce((sum, text) => sum + text.length, 0);
    return { delivered, longest, total, scans, characters, visibility: document.visibilityState };)JS";
}

struct Summary {
  double median = 0;
  double max = 0;
};

Summary summarise(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::ranges::sort(samples);
  return {samples[samples.size() / 2], samples.back()};
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Scenario {
  const char* label;
  std::string kind;
  int count;
  bool at_once;
};

}  // namespace

int main() {
  using namespace kivo;
  const auto home = desktop_test::make_home("kivo-bridge-bench");
  const context::AppContext context = context::build_context(commands::command_names());
  platform::Platform platform = platform::make_desktop_platform(context);
  App app(platform, context, {"kivo", "--background"});

  const std::map<std::string, std::string, std::less<>> texts = {
      {"catalog", catalog_text(kCatalogBytes, false)},
      {"accented", catalog_text(kCatalogBytes, true)},
      {"largest", catalog_text(kLargestBytes, false)},
      {"small", catalog_text(kSmallBytes, false)},
  };
  // The native main thread's time in each answer: the reply, its conversion and its hand-over to
  // WebKit all happen inside resolve when it is called on the main thread.
  std::vector<double> native_ms;
  platform.host->set_command_handler([&](platform::CommandCall& call) {
    const std::string name = call.args.value("name", "");
    if (call.name != "cache_read" || !name.starts_with("bench:"))
      return commands::invoke_dispatcher(app, call);
    const auto text = texts.find(name.substr(6, name.find(':', 6) - 6));
    if (text == texts.end()) return false;
    const auto start = Clock::now();
    call.responder.resolve(text->second);
    native_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return true;
  });

  const std::vector<Scenario> scenarios = {
      {"20 x 3 MB, one after another", "catalog", kCatalogs, false},
      {"20 x 3 MB, all at once", "catalog", kCatalogs, true},
      {"20 x 3 MB non-ASCII, all at once", "accented", kCatalogs, true},
      {"1 x 60 MB", "largest", 1, false},
      {"2000 x 64 B, one after another", "small", kSmallAnswers, false},
  };

  const int code = app.host().run([&] {
    if (const auto set_up = setup(app); !set_up) {
      std::fprintf(stderr, "setup failed: %s\n", set_up.error().c_str());
      app.host().exit(1);
      return;
    }
    // A shown page, as when the launcher is open and should answer keys while catalogs load.
    if (GtkWindow* window = desktop_test::toplevel("main")) gtk_widget_show(GTK_WIDGET(window));
    const auto page_ready = desktop_test::wait_for_page(app, "main");
    if (!page_ready) {
      std::fprintf(stderr, "the page did not load: %s\n", page_ready.message());
      app.host().exit(1);
      return;
    }
    const long resident_before = resident_kib();
    for (int round = 1; round <= kRounds; ++round) {
      std::printf("round %d\n", round);
      for (const auto& scenario : scenarios) {
        native_ms.clear();
        const Json result = desktop_test::run_in(
            "main", page_scenario(scenario.kind, scenario.count, scenario.at_once), std::chrono::minutes(3));
        if (!result.contains("delivered")) {
          std::fprintf(stderr, "%s failed: %s\n", scenario.label, result.dump().c_str());
          app.host().exit(1);
          return;
        }
        const auto& text = texts.at(scenario.kind);
        const long expected = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) * scenario.count;
        if (result["characters"] != expected) {
          std::fprintf(stderr, "%s: the page got %s characters, not %ld\n", scenario.label,
                       result["characters"].dump().c_str(), expected);
        }
        const Summary page = summarise(result["delivered"].get<std::vector<double>>());
        const Summary native = summarise(native_ms);
        const Summary scan = summarise(result["scans"].get<std::vector<double>>());
        std::printf(
            "  %-34s page: delivering task median %5.1f ms, max %5.1f ms, longest stretch %5.1f ms, all in "
            "%6.0f ms (%s)\n  %-34s page: first scan of a text median %5.1f ms, max %5.1f ms\n"
            "  %-34s native: per answer median %5.2f ms, max %5.2f ms\n",
            scenario.label, page.median, page.max, result["longest"].get<double>(),
            result["total"].get<double>(), result["visibility"].get<std::string>().c_str(), "", scan.median,
            scan.max, "", native.median, native.max);
      }
    }
    std::printf("native resident memory: %ld MiB before the rounds, %ld MiB after\n", resident_before / 1024,
                resident_kib() / 1024);
    app.host().exit(0);
  });
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return code;
}
