// Runs a page benchmark bundle inside WebKitGTK, set up as Kivo's own webview, so that the
// JavaScriptCore figures are those of the engine the product shows its page in, with its native
// TextEncoder and crypto.subtle. The files of FOLDER are served on the secure kivo-bench://localhost/
// scheme (workers of that origin included); the runner's page imports ENTRY as a module and is done
// when that import settles, so an entry awaits its work at the top level. Every line the page logs
// (console.log and the others, or print) goes to stdout; a worker's console is not the page's, so a
// worker posts its lines to the page. The exit status is 0 once the entry has finished, 1 when it
// threw, a load failed or the time ran out.
//
// Usage: kivo_webview_bench [--timeout SECONDS] FOLDER ENTRY    (ENTRY relative to FOLDER)
//        kivo_webview_bench [--timeout SECONDS] --self-check
// Needs a display: ui/bench/webview/run.mjs starts a virtual one (tests/desktop/with_display.sh).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/linux/webview.h"
#include "platform/platform.h"

namespace {

constexpr const char* kScheme = "kivo-bench";
constexpr std::string_view kOrigin = "kivo-bench://localhost";
constexpr const char* kMessageHandler = "kivoBench";
constexpr unsigned kDefaultTimeoutSeconds = 900;

// Injected before any page script: console and print report each line to the runner, and an error
// nobody caught fails the run. Messages are "L" + a line, "F" + a failure, "D" once the entry is done.
constexpr const char* kReporterScript = R"js(
(() => {
  const post = (message) => window.webkit.messageHandlers.kivoBench.postMessage(message);
  const text = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return `${value}\n${value.stack ?? ''}`;
    try { return JSON.stringify(value) ?? String(value); } catch { return String(value); }
  };
  const line = (...values) => post('L' + values.map(text).join(' '));
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) console[level] = line;
  globalThis.print = line;
  globalThis.kivoBenchReport = post;
  addEventListener('error', (event) => post('F' + text(event.error ?? event.message)));
  addEventListener('unhandledrejection', (event) => post('F' + text(event.reason)));
})();
)js";

// Self-check files: the page's APIs are the engine's own, and a module worker of the served origin
// starts, imports a file of that origin and digests as the page does.
const std::map<std::string, std::string, std::less<>> kSelfCheckFiles = {
    {"/check-shared.js", R"js(
export const isNative = (f) => typeof f === 'function' && /\[native code\]/.test(Function.prototype.toString.call(f));
export async function sha256Hex(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}
export const nativeApis = () => ({
  TextEncoder: isNative(globalThis.TextEncoder),
  'crypto.subtle.digest': isNative(globalThis.crypto?.subtle?.digest),
  URL: isNative(globalThis.URL),
});
)js"},
    {"/check-worker.js", R"js(
import { nativeApis, sha256Hex } from './check-shared.js';
postMessage({ origin: self.location.origin, apis: nativeApis(), digest: await sha256Hex('abc') });
)js"},
    {"/check.js", R"js(
import { nativeApis, sha256Hex } from './check-shared.js';
const ABC = 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad';
const problems = [];
const missing = (apis, where) => Object.entries(apis).filter(([, native]) => !native).map(([name]) => `${name} is not native ${where}`);
problems.push(...missing(nativeApis(), 'in the page'));
if (!isSecureContext) problems.push('the page is not a secure context');
if (document.visibilityState !== 'visible') problems.push('the page is hidden, so its timers are throttled');
if ((await sha256Hex('abc')) !== ABC) problems.push('the page digests wrongly');
const worker = new Worker(new URL('./check-worker.js', import.meta.url), { type: 'module' });
const answer = await new Promise((resolve, reject) => {
  worker.onmessage = (event) => resolve(event.data);
  worker.onerror = (event) => reject(new Error(`the worker failed to start: ${event.message || 'no message'}`));
});
worker.terminate();
if (answer.origin !== location.origin) problems.push(`the worker runs on ${answer.origin}`);
problems.push(...missing(answer.apis, 'in the worker'));
if (answer.digest !== ABC) problems.push('the worker digests wrongly');
// What the longest-stretch figures rest on: how often a zero-delay timer chain gets a turn.
const turns = 50;
const chainStart = performance.now();
await new Promise((resolve) => { let left = turns; const tick = () => (--left ? setTimeout(tick, 0) : resolve()); setTimeout(tick, 0); });
const turn = (performance.now() - chainStart) / turns;
if (problems.length) throw new Error(problems.join('; '));
console.log(`self-check passed: ${navigator.userAgent}`);
console.log(`  native TextEncoder, crypto.subtle.digest and URL in the page and in a module worker of ${location.origin}`);
console.log(`  a zero-delay timer chain turns every ${turn.toFixed(2)} ms`);
)js"},
};

struct Options {
  unsigned timeout_seconds = kDefaultTimeoutSeconds;
  bool self_check = false;
  std::filesystem::path folder;
  std::string entry;
};

struct Run {
  Options options;
  int status = 1;
  bool finished = false;
};

void finish(Run& run, int status) {
  if (run.finished) return;
  run.finished = true;
  run.status = status;
  gtk_main_quit();
}

void fail(Run& run, const std::string& why) {
  std::fprintf(stderr, "kivo_webview_bench: %s\n", why.c_str());
  finish(run, 1);
}

// A relative path of plain names: nothing the page asks for leaves the folder.
bool is_plain_relative(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    }
    start = end + 1;
  }
  return true;
}

std::string loader_page(const std::string& entry) {
  // The entry is a plain relative path (checked), so it needs no quoting beyond the string's.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Kivo page benchmark</title></head>"
         "<body><script type=\"module\">\n"
         "if (document.visibilityState !== 'visible') {\n"
         "  await new Promise((resolve) => document.addEventListener('visibilitychange', () => {\n"
         "    if (document.visibilityState === 'visible') resolve();\n"
         "  }));\n"
         "}\n"
         "try {\n"
         "  await import('./" +
         entry +
         "');\n"
         "  kivoBenchReport('D');\n"
         "} catch (failure) {\n"
         "  kivoBenchReport('F' + (failure instanceof Error ? `${failure}\\n${failure.stack ?? ''}` : "
         "String(failure)));\n"
         "}\n"
         "</script></body></html>";
}

std::string_view mime_of(std::string_view path) {
  const auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".html")) return "text/html";
  if (ends(".json") || ends(".map")) return "application/json";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::optional<std::string> served_file(const Run& run, std::string_view path) {
  if (path == "/") return loader_page(run.options.self_check ? "check.js" : run.options.entry);
  if (run.options.self_check) {
    const auto found = kSelfCheckFiles.find(path);
    return found == kSelfCheckFiles.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  if (!path.starts_with('/') || !is_plain_relative(path.substr(1))) return std::nullopt;
  return read_file(run.options.folder / std::string(path.substr(1)));
}

void answer(WebKitURISchemeRequest* request, const std::string& body, int status, std::string_view mime) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const Run& run = *static_cast<Run*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::optional<std::string> body =
      uri.starts_with(kOrigin) && path ? served_file(run, path) : std::nullopt;
  if (!body) {
    std::fprintf(stderr, "kivo_webview_bench: not found: %s\n", uri.c_str());
    answer(request, "Not found", 404, "text/plain");
    return;
  }
  answer(request, *body, 200, mime_of(path == std::string_view("/") ? "/index.html" : path));
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  Run& run = *static_cast<Run*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string message = text;
  g_free(text);
  if (message.starts_with('L')) {
    std::fwrite(message.data() + 1, 1, message.size() - 1, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  } else if (message.starts_with('F')) {
    fail(run, "the page failed: " + message.substr(1));
  } else if (message == "D") {
    finish(run, 0);
  }
}

// Only the runner's own origin is shown, so only its page reports to the runner.
gboolean keep_to_origin(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(std::string(kOrigin) + "/")) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  fail(*static_cast<Run*>(data), std::string("the page did not load (") + uri + "): " + error->message);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  fail(*static_cast<Run*>(data), reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                     ? "the web process ran out of memory"
                                     : "the web process crashed");
}

gboolean on_timeout(gpointer data) {
  Run& run = *static_cast<Run*>(data);
  fail(run, "the page did not finish within " + std::to_string(run.options.timeout_seconds) + " s");
  return G_SOURCE_REMOVE;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; at++) {
    const std::string_view flag = argv[at];
    if (flag == "--self-check") {
      options.self_check = true;
    } else if (flag == "--timeout" && at + 1 < argc) {
      char* end = nullptr;
      const unsigned long seconds = std::strtoul(argv[++at], &end, 10);
      if (!end || *end || seconds == 0) return std::nullopt;
      options.timeout_seconds = static_cast<unsigned>(seconds);
    } else {
      return std::nullopt;
    }
  }
  if (options.self_check) return at == argc ? std::optional(options) : std::nullopt;
  if (argc - at != 2 || !is_plain_relative(argv[at + 1])) return std::nullopt;
  options.folder = argv[at];
  options.entry = argv[at + 1];
  if (!std::filesystem::is_regular_file(options.folder / options.entry)) {
    std::fprintf(stderr, "kivo_webview_bench: no entry %s in %s\n", argv[at + 1], argv[at]);
    return std::nullopt;
  }
  return options;
}

// Figures taken with JavaScriptCore's tiers turned off or tuned would not be the product's.
void warn_about_engine_variables() {
  for (char** variable = environ; *variable; variable++) {
    if (std::strncmp(*variable, "JSC_", 4) == 0) {
      std::fprintf(stderr, "kivo_webview_bench: %s is set: the figures are not the product's\n", *variable);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kivo::platform::prepare_process_environment();
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: kivo_webview_bench [--timeout SECONDS] FOLDER ENTRY\n"
                 "       kivo_webview_bench [--timeout SECONDS] --self-check\n"
                 "ENTRY is a module file inside FOLDER, given relative to it.\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "kivo_webview_bench: no display (ui/bench/webview/run.mjs starts a virtual one)\n");
    return 1;
  }
  warn_about_engine_variables();
  Run run{.options = *options};

  // Its data kept in memory, so that a run leaves nothing behind; the bench bundles keep their cache
  // files in memory anyway.
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve, &run, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* reporter =
      webkit_user_script_new(kReporterScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, reporter);
  webkit_user_script_unref(reporter);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), &run);

  // The product's own webview settings, so the engine runs as it does in Kivo.
  WebKitSettings* settings = kivo::platform::linux_desktop::page_settings();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                            settings, "user-content-manager", content, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_origin), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &run);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &run);

  // A plain shown window: a page that is not shown counts as hidden, and WebKit slows its timers.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kivo page benchmark");
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 420);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  g_timeout_add_seconds(run.options.timeout_seconds, on_timeout, &run);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kOrigin) + "/").c_str());
  gtk_main();
  return run.status;
}
