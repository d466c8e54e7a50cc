// The real GTK/WebKit host with the real setup and dispatcher, driven through the pages themselves.
// Runs under with_display.sh (a virtual display, a session bus and an unlocked keyring).
#include "platform/linux/host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "commands/commands.h"
#include "core/app.h"
#include "page_harness.h"
#include "platform/context/context.h"
#include "platform/environment.h"
#include "platform/linux/proxy_gio.h"

namespace kivo {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The window manager puts WM_STATE on a window once it manages it; by then it has also decided
// whether the window takes the focus.
bool managed_by_window_manager(GtkWindow* window) {
  // The widget has no GdkWindow until it is realized, and an unmapped window cannot carry WM_STATE
  // yet; both cases answer false so pump_until keeps waiting rather than reading a property that
  // cannot be there.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
  // The out values start empty so that g_free on data is harmless when gdk_property_get finds
  // nothing and writes no buffer.
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  // Asks for WM_STATE of any type (GDK_NONE), reading at most two longs from offset zero and
  // leaving the property in place (FALSE); only its presence matters, so its contents are never
  // looked at.
  const bool found = gdk_property_get(gdk, gdk_atom_intern_static_string("WM_STATE"), GDK_NONE, 0, 2, FALSE,
                                      &type, &format, &length, &data);
  g_free(data);
  // A property that exists but holds no data is not taken as managed.
  return found && length > 0;
}

// Non-owning pointers to the objects that main builds on its stack; they stay valid for as long as
// the tests run.
struct Harness {
  App* app = nullptr;
  platform::Host* host = nullptr;
  platform::Platform* platform = nullptr;
};
// The only route from TEST_F and TEST bodies to main's objects; every field is null until main
// fills it in, which happens before run_tests_after_setup starts any test.
Harness harness;

// Uses the helper's default timeout; the time-out test calls desktop_test::run_in directly to pass
// a shorter one.
Json run_in(const std::string& label, const std::string& body) { return desktop_test::run_in(label, body); }

class DesktopHost : public ::testing::Test {
 protected:
  // Every test waits until both pages have loaded. The web-process test reloads them, so later
  // code cannot assume a page is ready just because it was ready once.
  void SetUp() override {
    // An ASSERT here stops the test body from running when a page never loads, so the body never
    // scripts an empty view.
    ASSERT_TRUE(desktop_test::wait_for_page(*harness.app, "main"));
    ASSERT_TRUE(desktop_test::wait_for_page(*harness.app, "toast"));
  }
};

TEST_F(DesktopHost, MainPageGetsAppInfoThroughTheBridge) {
  // value with an empty default makes a missing key fail the comparison, and the dump shows what
  // came back.
  const Json info = run_in("main", "return await window.__KIVO_HOST__.invoke('app_info', {});");
  EXPECT_EQ(info.value("version", ""), "0.1.1") << info.dump();
  EXPECT_EQ(info.value("platform", ""), "linux") << info.dump();
}

// A host script that arrived after the page started would leave it on the browser preview's
// fictional catalogs, with nothing to say so but the preview bar.
TEST_F(DesktopHost, MainPageIsNeverTheBrowserPreview) {
  // The launcher element exists only once the root has started, so the check below does not run
  // before the root has asked anything.
  ASSERT_TRUE(desktop_test::pump_until(
      [] { return run_in("main", "return !!document.querySelector('kivo-launcher-page');") == true; }));
  const Json page = run_in("main", R"JS(
    const info = await window.__KIVO_HOST__.invoke('app_info', {});
    // The root asked before this script did; after this answer and a turn of the page's
    // timers, it has drawn what its own answer called for.
    await new Promise((done) => setTimeout(done, 0));
    await new Promise((done) => setTimeout(done, 0));
    return {platform: info.platform, previewBar: !!document.querySelector('kivo-preview-bar')};
  )JS");
  // previewBar false shows the root took the host path; platform "linux" shows the bridge itself
  // answered.
  EXPECT_EQ(page, (Json{{"platform", "linux"}, {"previewBar", false}})) << page.dump();
}

TEST_F(DesktopHost, CallsAreCheckedAgainstTheCallersWindow) {
  // Rejections come back as the error text itself, so each call settles to either {ok: value} or
  // {err: message}.
  const std::string attempt = R"JS(
    try { return { ok: await window.__KIVO_HOST__.invoke(cmd, {}) }; } catch (err) { return { err }; })JS";
  const auto call = [&](const std::string& label, const std::string& command) {
    // Json(command).dump() yields a quoted, escaped JS string literal; for example
    // plugin:opener|open_url becomes "plugin:opener|open_url", the same text the expected message
    // repeats.
    return run_in(label, "const cmd = " + Json(command).dump() + ";" + attempt);
  };
  // Each refusal names both the command and the calling window's label, so the check is made per
  // window and not per command.
  EXPECT_EQ(call("toast", "settings_get"),
            (Json{{"err", "Command settings_get not allowed for window toast."}}));
  EXPECT_EQ(call("toast", "window:start_dragging"),
            (Json{{"err", "Command window:start_dragging not allowed for window toast."}}));
  // Even main is refused this opener command through the page; the allowed set differs from window
  // to window.
  EXPECT_EQ(call("main", "plugin:opener|open_url"),
            (Json{{"err", "Command plugin:opener|open_url not allowed for window main."}}));
  // The toast may listen, though.
  EXPECT_TRUE(
      run_in("toast",
             "const stop = await window.__KIVO_HOST__.listen('x', () => {}); await stop(); return true;") ==
      true);
}

// An answer that comes after the harness gave up on it must land nowhere harmful.
TEST_F(DesktopHost, AScriptAnsweringAfterItsTimeOutFailsCleanly) {
  // The script waits on a promise that only a later script resolves, so the 200 ms limit always
  // runs out first.
  const Json late = desktop_test::run_in(
      "main", "await new Promise(release => { window.__kivoRelease = release; }); return 'late';",
      std::chrono::milliseconds(200));
  // This object is the harness's marker for a script that gave no result in time, not a value the
  // page returned.
  EXPECT_EQ(late, (Json{{"scriptError", "no result in time"}}));
  // Releasing the promise lets the first script finish and send 'late' for a request the harness
  // has already dropped; this call must still get its own answer, true.
  EXPECT_TRUE(run_in("main", "window.__kivoRelease(); return true;") == true);
  // 1 + 1 has to come back as 2, not 'late', which shows the stray answer did not shift the
  // pairing of later answers with their requests.
  EXPECT_TRUE(run_in("main", "return 1 + 1;") == 2);
}

// A message nested far deeper than any argument may be (it used to overflow the main thread's
// stack) is refused; the host answers the next call as before.
TEST_F(DesktopHost, ADeeplyNestedMessageDoesNotStopTheHost) {
  // The messages go straight onto the raw message handler, so __KIVO_HOST__ never checks them.
  // Their arrays nest 60000 levels deep and their ids are ones the page never waits on.
  const Json info = run_in("main", R"JS(
    const deep = '['.repeat(60000) + ']'.repeat(60000);
    const channel = window.webkit.messageHandlers.kivo;
    channel.postMessage('{"id":987654321,"cmd":"settings_update","args":{"patch":' + deep + '}}');
    channel.postMessage('{"id":987654322,"cmd":"api_request","args":{"method":"GET","path":"/v1/x","body":' + deep + '}}');
    return await window.__KIVO_HOST__.invoke('app_info', {});)JS");
  // Only the host's survival is checked: it must answer the following app_info. Whatever the deep
  // messages receive back is not examined.
  EXPECT_EQ(info.value("version", ""), "0.1.1") << info.dump();
}

TEST_F(DesktopHost, BrokenMessagesAreDroppedAndTheBridgeGoesOn) {
  // The junk covers text that is not JSON, a message without an id, a non-object, a bare number
  // and a fractional id; none of them may stop the plain call that follows from being answered.
  const Json info = run_in("main", R"JS(
    const channel = window.webkit.messageHandlers.kivo;
    for (const junk of ['not json', '{"cmd":"app_info"}', '[1]', 42, '{"id":1.5,"cmd":"app_info"}']) channel.postMessage(junk);
    return await window.__KIVO_HOST__.invoke('app_info', {});)JS");
  EXPECT_EQ(info.value("version", ""), "0.1.1") << info.dump();
  // A well-formed call whose args are not an object is rejected with a message instead of being
  // dropped, because its id lets the bridge answer.
  const Json refused = run_in("main", R"JS(
    try { await window.__KIVO_HOST__.invoke('app_info', 'text'); return 'resolved'; } catch (err) { return err; })JS");
  EXPECT_EQ(refused, "The arguments of app_info must be an object.");
}

// A text cut inside a surrogate pair, as String.prototype.slice leaves it, still gets its answer.
TEST_F(DesktopHost, ACallHoldingALoneSurrogateIsAnswered) {
  const Json answer = run_in("main", R"JS(
    const host = window.__KIVO_HOST__;
    const cut = 'Smile 😀'.slice(0, 7);
    const answered = [];
    const note = (promise, name) => promise.then((value) => { answered.push(name(value)); return value; },
                                                (err) => { answered.push('error ' + err); });
    const listening = note(host.listen(cut, () => {}), () => 'listened');
    note(host.invoke('app_info', { note: cut, lowFirst: '\ude00x' }), (info) => info.platform);
    // Calls are answered in the order they were sent: once a plain call behind these two has its
    // answer, theirs has come too, or never will.
    await host.invoke('app_info', {});
    const seen = [...answered];
    if (seen.includes('listened')) await (await listening)();
    return seen;)JS");
  // Both calls got answers, and in the order they were sent: the listen first, then app_info with
  // its platform.
  EXPECT_EQ(answer, (Json{"listened", "linux"})) << answer.dump();
}

TEST_F(DesktopHost, EventsArriveInOrderWithRepliesWhileSubscribed) {
  // The page waits for the events it expects before it moves on, so a late one would show.
  const Json seen = run_in("main", R"JS(
    const host = window.__KIVO_HOST__;
    const seen = [];
    const until = async (count) => {
      for (let i = 0; i < 100 && seen.length < count; i++) await new Promise((resolve) => setTimeout(resolve, 20));
    };
    const stop = await host.listen('kivo:probe', (payload) => seen.push(payload));
    const other = await host.listen('kivo:other', (payload) => seen.push('other ' + payload));
    await host.invoke('app_info', { probe: true });
    seen.push('reply');
    await until(4);
    await stop();
    await host.invoke('app_info', { probe: true });
    await until(5);
    await other();
    return seen;)JS");
  // Trace: the probe call's handler in main emits 'before', resolves, then emits 'after' and
  // 'other 1'. The page pushes 'reply' once the answer arrives, between the two events. After
  // stop(), the second probe call's 'before' and 'after' go unseen, and only the still-subscribed
  // 'other 1' arrives, as the fifth entry.
  EXPECT_EQ(seen, (Json{"before", "reply", "after", "other 1", "other 1"})) << seen.dump();
}

// Strings a command may answer: valid UTF-8 crosses beside its envelope as it is, the rest inside the
// JSON text, which escapes NUL and replaces bad bytes. Each character is also put at every place in
// and around a word the bridge's ASCII check reads at once.
std::vector<std::string> native_strings() {
  using namespace std::string_literals;
  // Plain ASCII, valid multi-byte text and an embedded NUL come first; the six byte strings after
  // them do not form valid UTF-8.
  std::vector<std::string> texts = {"plain",
                                    "Grüße, 日本語, 😀",
                                    "a\0b"s,
                                    "\xff",
                                    "\xc0\xaf",
                                    "\xed\xa0\x80",
                                    "\xf4\x90\x80\x80",
                                    "\xf8\x88\x80\x80\x80",
                                    "😀\xf0\x9f\x98"};
  // Each one- to four-byte character, a NUL, a lone continuation byte and two truncated leads is
  // placed after 0 to 17 'a's and before 20 'b's. That gives 9 + 8 × 18 = 153 texts in total.
  for (const std::string& character :
       {"é"s, "€"s, "😀"s, "\0"s, "\x80"s, "\xc3"s, "\xe2\x82"s, "\xf0\x9f\x98"s}) {
    for (std::size_t at = 0; at < 18; ++at)
      texts.push_back(std::string(at, 'a') + character + std::string(20, 'b'));
  }
  // The list is built the same way on every call, so an index sent by the page picks the same text
  // in the handler that main installs.
  return texts;
}

// What the page read before string answers crossed beside their envelope: the JSON text's value.
Json as_the_json_text_carried(const std::string& text) {
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

TEST_F(DesktopHost, NativeStringAnswersReadAsTheJsonTextCarriedThem) {
  const std::vector<std::string> texts = native_strings();
  // Each index is asked for twice, once resolved and once rejected; a rejection is caught and kept
  // as its error value.
  const Json answers = run_in("main", "const count = " + std::to_string(texts.size()) + ";" + R"JS(
    const host = window.__KIVO_HOST__;
    const answers = [];
    for (let native = 0; native < count; native++) {
      answers.push(await host.invoke('app_info', { native }));
      answers.push(await host.invoke('app_info', { native, reject: true }).then(() => 'resolved', (error) => error));
    }
    return answers;)JS");
  // ASSERT stops the loop below before it indexes past the end of a short answer.
  ASSERT_EQ(answers.size(), 2 * texts.size()) << answers.dump();
  for (std::size_t index = 0; index < texts.size(); ++index) {
    // One expectation serves both answers, because a rejection must carry its text exactly as a
    // resolution does.
    const Json expected = as_the_json_text_carried(texts[index]);
    EXPECT_EQ(answers[2 * index], expected) << "answer " << index;
    EXPECT_EQ(answers[2 * index + 1], expected) << "error " << index;
  }
}

// What the page writes into the cache it reads back exactly, however each text crosses (beside its
// envelope, in pieces cut near characters of every width, or inside the JSON text when it holds a
// NUL), and the answers settle in the order they were asked for.
TEST_F(DesktopHost, CachedTextsReadBackExactly) {
  // Every case is sized relative to the host's piece size, so the cuts fall where the case names
  // say even if that constant changes.
  const std::string piece = std::to_string(platform::linux_desktop::kAnswerPieceBytes);
  // Example: piece - 1 'a's followed by 'é' puts the first cut after é's first byte. The
  // one-minute limit covers the large cases, which cross in many pieces.
  const Json outcome = desktop_test::run_in("main", "const piece = " + piece + ";" + R"JS(
    const host = window.__KIVO_HOST__;
    const record = '{"title":"Größe \"M8\" \\ 日本 😀","notes":"a\nb\u2028"},';
    const cases = {
      empty: '',
      'non-ASCII': 'Grüße, 日本語, 😀, e\u0301, שלום',
      'a JSON text': '[' + record.repeat(3) + '{}]',
      'a NUL': 'before\0after',
      'many pieces': record.repeat(Math.ceil((8 * piece) / record.length)),
      'many pieces and a NUL': record.repeat(Math.ceil((2 * piece) / record.length)) + '\0',
      'one whole piece': 'a'.repeat(piece),
      'a byte over a piece': 'a'.repeat(piece) + 'b',
      'a cut inside a 2-byte character': 'a'.repeat(piece - 1) + 'é' + 'z',
      'a cut inside a 3-byte character': 'a'.repeat(piece - 2) + '€' + 'z',
      // The first cut falls on the second byte of a 4-byte character, the next on the fourth.
      'cuts inside 4-byte characters': 'a'.repeat(piece - 1) + '😀' + 'b'.repeat(piece - 7) + '😀' + 'z',
      'a cut between characters': 'a'.repeat(piece - 2) + 'é€',
    };
    const names = Object.keys(cases);
    const file = (index) => `bridge-case-${index}`;
    for (const [index, name] of names.entries()) await host.invoke('cache_write', { name: file(index), contents: cases[name] });
    const settled = [];
    const read = await Promise.all(names.map((name, index) =>
      host.invoke('cache_read', { name: file(index) }).then((text) => { settled.push(index); return text; })));
    for (const index of names.keys()) await host.invoke('cache_remove', { name: file(index) });
    return {
      differing: names.filter((name, index) => read[index] !== cases[name]),
      inOrder: settled.every((index, place) => index === place),
    };)JS",
                                            std::chrono::minutes(1));
  // differing empty means every read matched what was written. inOrder means reads issued all at
  // once through Promise.all settled in index order.
  EXPECT_EQ(outcome, (Json{{"differing", Json::array()}, {"inOrder", true}})) << outcome.dump();
}

TEST_F(DesktopHost, CacheErrorsReachThePageExactly) {
  using namespace std::string_literals;
  // cache_read looks in the catalogs folder, as the expected error for 'bridge-bad-text' shows, so
  // the broken file is written there directly.
  const fs::path bad = app_state_of(*harness.app).catalogs_dir / "bridge-bad-text";
  // The fresh home may not have this folder yet.
  fs::create_directories(bad.parent_path());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the page reads it.
  std::ofstream(bad, std::ios::binary) << "ab\xff";
  // The cases are a name that climbs out of the folder and holds non-ASCII, a name holding a NUL,
  // content that is not UTF-8, and args without name.
  const Json errors = run_in("main", R"JS(
    const host = window.__KIVO_HOST__;
    const failure = (args) => host.invoke('cache_read', args).then(() => 'resolved', (error) => error);
    return [await failure({ name: '../Grüße 😀' }), await failure({ name: 'a\0b' }),
            await failure({ name: 'bridge-bad-text' }), await failure({})];)JS");
  // The file is removed before the checks, so a failed expectation does not leave it behind in the
  // shared cache for later tests.
  fs::remove(bad);
  // The s suffix keeps the NUL inside the expected std::string; the names must come back byte for
  // byte, with the ü and the emoji intact.
  EXPECT_EQ(
      errors,
      (Json{"Invalid cache entry name: ../Grüße 😀", "Invalid cache entry name: a\0b"s,
            "Could not read bridge-bad-text: stream did not contain valid UTF-8",
            "invalid args `name` for command `cache_read`: command cache_read missing required key name"}))
      << errors.dump();
}

std::string read_log() {
  // The log lives under XDG_DATA_HOME, which make_home points into the throwaway home. A missing
  // file reads as an empty string, so pump_until simply keeps polling.
  std::ifstream in(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "app.kivo.desktop/logs/kivo.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Support reads in kivo.log why the page refused something; the page's log and info lines stay
// in the page, and the console still shows everything.
TEST_F(DesktopHost, PageConsoleWarningsAndErrorsReachTheLog) {
  // typeof original shows console.warn is still a function after the host's forwarding has been
  // installed.
  const Json shown = run_in("main", R"JS(
    const seen = [];
    const original = console.warn;
    console.warn('snapshot for c1 rejected:', 'Snapshot content is corrupted');
    console.error(new TypeError('x is not a function'), { code: 7 }, 'two\nlines');
    console.log('only the page sees this');
    console.info('nor this');
    return typeof original;)JS");
  EXPECT_EQ(shown, "function");
  // The log is written asynchronously, so the test polls. The expected line shows the error as
  // "TypeError: message", the object as compact JSON, the newline turned into a space, and the
  // parts joined by spaces.
  EXPECT_TRUE(desktop_test::pump_until([] {
    return read_log().contains("[ERROR] page: TypeError: x is not a function {\"code\":7} two lines\n");
  })) << read_log();
  // The warning was sent before the error, so it is checked on this same read without a wait of
  // its own.
  const std::string log = read_log();
  EXPECT_TRUE(log.contains("[WARN] page: snapshot for c1 rejected: Snapshot content is corrupted\n")) << log;
  EXPECT_FALSE(log.contains("only the page")) << log;
  EXPECT_FALSE(log.contains("nor this")) << log;
}

TEST_F(DesktopHost, InjectedInlineScriptDoesNotRun) {
  const Json outcome = run_in("main", R"JS(
    let violated = false;
    const reported = new Promise((resolve) => document.addEventListener('securitypolicyviolation', () => {
      violated = true;
      resolve();
    }));
    const script = document.createElement('script');
    script.textContent = 'window.__injected = true;';
    document.body.appendChild(script);
    // An inline script runs as it is inserted; the report of its refusal comes after that decision.
    await reported;
    return { ran: window.__injected === true, violated };)JS");
  // ran false proves the inline script never executed; violated true proves the policy, not some
  // other failure, stopped it.
  EXPECT_EQ(outcome, (Json{{"ran", false}, {"violated", true}}));
}

// The page checks catalog texts in a worker of its own, which the policy lets it load from its own
// origin only: a worker from a blob: script is refused.
TEST_F(DesktopHost, PageStartsWorkersOfItsOwnOriginOnly) {
  std::string worker;
  // The worker's file name is taken from the page's built assets rather than written here; if
  // several match, the last one seen is used.
  for (const auto& asset : context::generated::assets()) {
    if (asset.key.starts_with("/worker-")) worker = std::string(asset.key);
  }
  ASSERT_FALSE(worker.empty()) << "the page's build has no worker";
  // The own worker is loaded by URL relative to the page. The blob worker may either throw at
  // construction (the catch keeps its name) or fail through onerror ('failed').
  const Json outcome = run_in("main", R"JS(
    const answer = (worker, message) => new Promise((resolve) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.onerror = () => resolve('failed');
      worker.postMessage(message);
    });
    const own = new Worker(new URL(')JS" + worker +
                                          R"JS(', location.href), { type: 'module' });
    const text = '{"a":[1,2]}';
    const checked = await answer(own, { id: 1, text, form: { head: '', inputHead: '', end: text.length } });
    own.terminate();
    const violation = new Promise((resolve) => document.addEventListener('securitypolicyviolation', (event) => resolve(event.blockedURI)));
    let blob;
    try {
      blob = await answer(new Worker(URL.createObjectURL(new Blob(['postMessage(1)'], { type: 'text/javascript' }))), 0);
    } catch (error) {
      blob = error.name;
    }
    return { elements: checked.layout.map((member) => Array.from(member.elements)), blob, reported: (await violation).slice(0, 4) };)JS");
  // A blob worker must fail with SecurityError, and the reported blockedURI must start with
  // "blob".
  EXPECT_EQ(outcome, (Json{{"elements", Json::array({Json::array({6, 7, 8, 9})})},
                           {"blob", "SecurityError"},
                           {"reported", "blob"}}))
      << outcome.dump();
}

TEST_F(DesktopHost, NavigationAwayAndNewWindowsAreRefused) {
  // window.open gives null when the new window is refused.
  const Json opened = run_in("main", "return window.open('kivo://localhost/index.html') === null;");
  EXPECT_EQ(opened, true);
  // The program decides within the emission that the hook sees, so once the hook has seen the
  // request the refusal has been made too.
  static std::string decided;
  // The hook is a captureless lambda, so it can only write to a static; clearing it first keeps a
  // value from an earlier run of the test from passing the check.
  decided.clear();
  const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  // The hook sees every decide-policy emission on any WebKitWebView. params[0] is the view, [1]
  // the decision and [2] its type.
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer) -> gboolean {
        // Only navigation decisions are recorded, so a new-window or response decision cannot
        // overwrite the URI.
        if (g_value_get_enum(&params[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
          decided = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        }
        // Returning TRUE keeps the hook installed until it is removed explicitly.
        return TRUE;
      },
      nullptr, nullptr);
  // The navigation starts from a timer so the script can return its answer before the page is
  // asked to leave.
  run_in("main", "setTimeout(() => { location.href = 'https://example.invalid/'; }, 0); return true;");
  EXPECT_TRUE(desktop_test::pump_until([] { return decided == "https://example.invalid/"; }));
  // The hook is removed before further scripting, so later tests do not keep writing to the
  // static.
  g_signal_remove_emission_hook(signal, hook);
  const Json where = run_in("main", "return location.href;");
  // The page is still at its own index after the hook saw the request, so the navigation was
  // refused and not just delayed.
  EXPECT_EQ(where, "kivo://localhost/index.html") << where.dump();
}

TEST_F(DesktopHost, PageIsASecureContextWithWebCrypto) {
  const Json crypto = run_in("main", R"JS(
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('kivo'));
    return { secure: window.isSecureContext, bytes: digest.byteLength };)JS");
  // crypto.subtle exists only in a secure context; a SHA-256 digest is 32 bytes.
  EXPECT_EQ(crypto, (Json{{"bytes", 32}, {"secure", true}}));
}

TEST_F(DesktopHost, HostObjectCannotBeReplaced) {
  // The assignments are wrapped in try because they may throw in strict code or fail silently
  // otherwise; either way, identity and frozenness must hold afterwards.
  const Json kept = run_in("main", R"JS(
    const before = window.__KIVO_HOST__;
    try { window.__KIVO_HOST__ = {}; } catch (e) {}
    try { window.__KIVO_HOST__.invoke = null; } catch (e) {}
    return window.__KIVO_HOST__ === before && typeof before.invoke === 'function' && Object.isFrozen(before);)JS");
  EXPECT_EQ(kept, true);
}

TEST_F(DesktopHost, WindowsFollowTheirSpecs) {
  GtkWindow* main = desktop_test::toplevel("main");
  GtkWindow* toast = desktop_test::toplevel("toast");
  ASSERT_TRUE(main && toast);
  EXPECT_STREQ(gtk_window_get_title(main), "Kivo");
  EXPECT_STREQ(gtk_window_get_title(toast), "Kivo notice");
  for (GtkWindow* window : {main, toast}) {
    EXPECT_FALSE(gtk_window_get_decorated(window));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));
    // Both windows start hidden; this test and the ones after it show windows only on purpose.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  }
  EXPECT_TRUE(gtk_window_get_accept_focus(main));
  // The toast must neither accept focus nor take it when mapped, so showing it does not pull focus
  // away from the user.
  EXPECT_FALSE(gtk_window_get_accept_focus(toast));
  EXPECT_FALSE(gtk_window_get_focus_on_map(toast));

  harness.host->show_window("toast");
  // Waiting until the window manager manages the toast means it has also settled focus, so
  // is_active below means something.
  ASSERT_TRUE(desktop_test::pump_until([&] { return managed_by_window_manager(toast); }));
  EXPECT_TRUE(harness.host->is_visible("toast"));
  EXPECT_FALSE(gtk_window_is_active(toast));
  int width = 0;
  int height = 0;
  gtk_window_get_size(toast, &width, &height);
  // The toast's size as its spec sets it, read back once it is on screen.
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 76);
  // The toast is hidden again so later tests start with it hidden.
  harness.host->hide_window("toast");
  EXPECT_FALSE(harness.host->is_visible("toast"));
}

TEST_F(DesktopHost, ClosingMainOnlyHidesIt) {
  harness.host->show_window("main");
  GtkWindow* main = desktop_test::toplevel("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(desktop_test::pump_until([&] { return managed_by_window_manager(main); }));
  ASSERT_TRUE(harness.host->is_visible("main"));
  int width = 0;
  int height = 0;
  gtk_window_get_size(main, &width, &height);
  EXPECT_EQ(width, 560);
  EXPECT_EQ(height, 420);
  // gtk_window_close behaves like the user closing the window; the host keeps the window and only
  // hides it.
  gtk_window_close(main);
  // The wait's own result is ignored because the next line reports a failure; five seconds bounds
  // the wait.
  desktop_test::pump_until([] { return !harness.host->is_visible("main"); }, std::chrono::seconds(5));
  EXPECT_FALSE(harness.host->is_visible("main"));
  EXPECT_TRUE(harness.host->has_window("main"));
  // The page was neither reloaded nor destroyed: it still answers at its own index.
  EXPECT_EQ(run_in("main", "return location.href;"), "kivo://localhost/index.html");
}

TEST_F(DesktopHost, EmitToAMissingWindowIsAnError) {
  // An emit aimed at a label no window has returns false; std::nullopt targets every window and
  // succeeds.
  EXPECT_FALSE(harness.host->emit("kivo:probe", nullptr, std::string("nowhere")));
  EXPECT_TRUE(harness.host->emit("kivo:probe", nullptr, std::nullopt));
}

// Content WebKit would give layers of their own (a 3D transform, will-change, an animation) still
// reaches the screen with compositing switched off from the start.
TEST_F(DesktopHost, ContentThatWouldBeCompositedStillDraws) {
  harness.host->show_window("main");
  GtkWindow* main = desktop_test::toplevel("main");
  ASSERT_TRUE(main);
  // The window must be managed, and so on screen, before its pixels can be read back from the X
  // server.
  ASSERT_TRUE(desktop_test::pump_until([&] { return managed_by_window_manager(main); }));
  // A fixed, full-window magenta layer with the highest z-index covers the centre. It has
  // will-change, a 3D transform and an endless animation.
  EXPECT_EQ(run_in("main", R"JS(
    const style = document.createElement('style');
    style.textContent = '@keyframes kivo-test-turn { to { transform: translateZ(0) rotateY(8deg); } }';
    const layer = document.createElement('div');
    layer.id = 'kivo-test-layer';
    layer.style.cssText = 'position: fixed; inset: 0; z-index: 2147483647; background: rgb(255, 0, 255);' +
      'will-change: transform; transform: translateZ(0); animation: kivo-test-turn 1s infinite alternate;';
    layer.append(style);
    document.body.append(layer);
    return true;)JS"),
            true);
  // What the X server shows at the window's centre, read back from it.
  const auto centre_is_magenta = [&] {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(main));
    // Reads a single pixel at the window's centre from the server, not from WebKit's own buffers.
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(window, gdk_window_get_width(window) / 2,
                                                  gdk_window_get_height(window) / 2, 1, 1);
    // A failed read counts as not yet drawn, so polling continues.
    if (!pixel) return false;
    const guchar* rgb = gdk_pixbuf_read_pixels(pixel);
    // The thresholds leave room for slight colour changes while still telling magenta apart from
    // the page's own colours.
    const bool magenta = rgb[0] > 240 && rgb[1] < 16 && rgb[2] > 240;
    g_object_unref(pixel);
    return magenta;
  };
  EXPECT_TRUE(desktop_test::pump_until(centre_is_magenta, std::chrono::seconds(10)));
  // The layer is removed and main hidden again so later tests see the page as it was.
  EXPECT_EQ(run_in("main", "document.getElementById('kivo-test-layer').remove(); return true;"), true);
  harness.host->hide_window("main");
}

// The web processes this program started, found by their parent in /proc.
std::vector<pid_t> own_web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // Only entries whose names are all digits are processes; other /proc entries are skipped.
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (command) state parent ...": the command may hold spaces and parentheses.
    const auto open = stat.find('(');
    // rfind finds the last ')', since the command itself may hold parentheses; the state and the
    // parent pid follow it.
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // The kernel cuts command names to 15 characters, which is why the prefix checked is
    // WebKitWebProces.
    if (parent == getpid() && stat.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
      found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// A web process that dies must not leave the windows blank for the rest of the run. Last of the
// host's tests: every page loads anew.
TEST_F(DesktopHost, PagesLoadAgainWhenTheirWebProcessDies) {
  // Killing every web process this program started reaches the processes behind both pages, not
  // just main's.
  const auto processes = own_web_processes();
  ASSERT_FALSE(processes.empty());
  bool ended = false;
  WebKitWebView* view = desktop_test::page_view("main");
  // The unary + turns the captureless lambda into the plain function pointer G_CALLBACK needs; the
  // flag is passed as user data.
  const gulong on_ended =
      g_signal_connect(view, "web-process-terminated",
                       G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer seen) {
                         *static_cast<bool*>(seen) = true;
                       }),
                       &ended);
  for (const pid_t process : processes) kill(process, SIGKILL);
  ASSERT_TRUE(desktop_test::pump_until([&] { return ended; }));
  // The handler is disconnected before the flag goes out of scope.
  g_signal_handler_disconnect(view, on_ended);
  // Both pages must load again by themselves, with no help from the test.
  EXPECT_TRUE(desktop_test::wait_for_page(*harness.app, "main"));
  EXPECT_TRUE(desktop_test::wait_for_page(*harness.app, "toast"));
  const Json info = run_in("main", "return await window.__KIVO_HOST__.invoke('app_info', {});");
  EXPECT_EQ(info.value("platform", ""), "linux") << info.dump();
}

// The facilities against the real system parts of the session.
TEST(DesktopFacilities, CredentialStoreRoundTripsThroughTheSecretService) {
  auto& store = harness.platform->credentials;
  const auto secret = [&](const std::string& user) {
    // read returns an expected holding an optional: an error, an absent secret, or the text.
    const auto read = store->read("app.kivo.desktop.test", user);
    EXPECT_TRUE(read) << read.error();
    // "<failed>" makes a failed read differ from an absent secret in the comparisons below.
    return read.value_or(std::optional<std::string>("<failed>"));
  };
  // Removing first clears anything a previous run left behind; removing an absent entry must also
  // succeed.
  ASSERT_TRUE(store->remove("app.kivo.desktop.test", "device"));
  EXPECT_EQ(secret("device"), std::optional<std::string>());
  ASSERT_TRUE(store->write("app.kivo.desktop.test", "device", "{\"token\":\"s3cret ü\"}"));
  // A second entry under the same service shows entries are kept apart by user name.
  ASSERT_TRUE(store->write("app.kivo.desktop.test", "other", "kept apart"));
  EXPECT_EQ(secret("device"), std::optional<std::string>("{\"token\":\"s3cret ü\"}"));
  ASSERT_TRUE(store->remove("app.kivo.desktop.test", "device"));
  EXPECT_EQ(secret("device"), std::optional<std::string>());
  // Removing "device" left "other" in place.
  EXPECT_EQ(secret("other"), std::optional<std::string>("kept apart"));
}

TEST(DesktopFacilities, AutostartEntryRunsThisProgramWithQuotedArguments) {
  auto& launch = harness.platform->launch_at_login;
  // The arguments cover a plain switch, a space, quotes with a dollar and a backslash, and a
  // percent sign.
  launch->configure({"--background", "a b", "say \"$5\\\"", "100%"});
  ASSERT_TRUE(launch->enable());
  EXPECT_TRUE(launch->is_enabled().value_or(false));
  const auto file =
      std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart/app.kivo.desktop.desktop";
  std::ifstream in(file);
  std::string exec;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Exec=")) exec = line;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // String escapes double the quoting backslashes: \" in the file is \" after reading, " after unquoting.
  EXPECT_EQ(exec, "Exec=" + self + " --background \"a b\" \"say \\\\\"\\\\$5\\\\\\\\\\\\\"\" 100%%");
  ASSERT_TRUE(launch->disable());
  EXPECT_FALSE(launch->is_enabled().value_or(true));
  // Disabling an entry that is already off still reports success.
  EXPECT_TRUE(launch->disable());
}

// GNOME's proxy settings (in this process's memory backend), asked afresh for each address.
TEST(DesktopFacilities, ProxyFollowsTheDesktopSettingsForEachRequest) {
  const auto resolver = platform::linux_desktop::make_gio_proxy_resolver();
  // The settings live in the memory backend that main selects, so they exist only in this process.
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  GSettings* https = g_settings_new("org.gnome.system.proxy.https");
  GSettings* socks = g_settings_new("org.gnome.system.proxy.socks");
  const gchar* ignored[] = {"localhost", "*.intranet.test", nullptr};
  g_settings_set_strv(proxy, "ignore-hosts", ignored);
  g_settings_set_string(https, "host", "127.0.0.1");
  g_settings_set_int(https, "port", 3128);
  // mode is switched to manual last, once the hosts to bypass and the HTTPS proxy are already in
  // place.
  g_settings_set_string(proxy, "mode", "manual");
  const std::string service = "https://api.example.test/desktop/v1/manifest";
  // Settings changes reach the resolver asynchronously, so each expectation polls for up to five
  // seconds.
  const auto answers = [&](const std::string& url, const std::optional<std::string>& expected) {
    return desktop_test::pump_until([&] { return resolver->curl_proxy_for(url) == expected; },
                                    std::chrono::seconds(5));
  };
  EXPECT_TRUE(answers(service, "http://127.0.0.1:3128"))
      << resolver->curl_proxy_for(service).value_or("none");
  // A host matching an ignored pattern gets no proxy.
  EXPECT_TRUE(answers("https://docs.intranet.test/a.pdf", std::nullopt));
  g_settings_set_string(https, "host", "");
  g_settings_set_string(socks, "host", "127.0.0.1");
  g_settings_set_int(socks, "port", 1080);
  // With the HTTPS host cleared and SOCKS set, the answer uses curl's socks5h form, in which the
  // proxy resolves host names.
  EXPECT_TRUE(answers(service, "socks5h://127.0.0.1:1080"))
      << resolver->curl_proxy_for(service).value_or("none");
  g_settings_set_string(proxy, "mode", "none");
  // mode none means no proxy for any address.
  EXPECT_TRUE(answers(service, std::nullopt)) << resolver->curl_proxy_for(service).value_or("none");
  for (GSettings* settings : {proxy, https, socks}) g_object_unref(settings);
}

TEST(DesktopFacilities, KnownFoldersFollowTheXdgVariables) {
  auto& folders = harness.platform->folders;
  // make_home points these variables into the throwaway home, and the folders must follow them.
  EXPECT_EQ(folders->local_app_data(), std::filesystem::path(std::getenv("XDG_DATA_HOME")));
  EXPECT_EQ(folders->roaming_app_data(), std::filesystem::path(std::getenv("XDG_CONFIG_HOME")));
}

TEST(DesktopFacilities, OpenerReportsWhatCannotBeOpened) {
  auto& opener = harness.platform->opener;
  const auto opened = opener->open_url("kivo-no-such-scheme:nothing");
  // An unknown scheme fails with a message, not silently.
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

// Programs opened for the user see the session's environment, not the switches this process set for
// its own WebKit: a browser built on WebKit would read them too.
TEST(DesktopFacilities, OpenedProgramsGoWithoutTheSwitchesSetForThisProcess) {
  // The variables prepare_process_environment set for this process itself. When the session had
  // already set them all, there is nothing to check and the test is skipped.
  const auto& own = platform::variables_set_for_this_process();
  if (own.empty()) GTEST_SKIP() << "the session running the tests set every switch itself";
  const fs::path written = fs::path(std::getenv("HOME")) / "opened-environment";
  ASSERT_TRUE(harness.platform->opener->open_url("kivo-env-probe:" + written.string()));
  // The probe renames its file into place only once it is complete, so its existence means it can
  // be read whole.
  ASSERT_TRUE(desktop_test::pump_until([&] { return fs::exists(written); }));
  std::ifstream in(written);
  std::vector<std::string> names;
  // Only each name, the part up to '=', is kept.
  for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find('=')));
  const auto started_with = [&](const std::string& name) {
    return std::ranges::find(names, name) != names.end();
  };
  // HOME being there shows the file really holds the child's environment.
  EXPECT_TRUE(started_with("HOME"));
  for (const auto& name : own) {
    // Each variable is set here, yet absent from the opened program's environment.
    EXPECT_NE(std::getenv(name.c_str()), nullptr) << name;
    EXPECT_FALSE(started_with(name)) << name;
  }
}

// The default handler of kivo-env-probe: addresses, a script that writes the environment it was
// started with to the file the address names.
void install_environment_probe(const fs::path& home) {
  const fs::path script = home / "environment-probe.sh";
  std::ofstream(script)
      << "#!/bin/sh\nfile=${1#kivo-env-probe:}\nenv >\"$file.part\" && mv \"$file.part\" \"$file\"\n";
  // owner_all makes the script executable for its owner.
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(home / "data" / "applications");
  // %u hands the whole address to the script; the MimeType line ties the desktop entry to the
  // scheme.
  std::ofstream(home / "data" / "applications" / "kivo-env-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Environment probe\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/kivo-env-probe;\n";
  fs::create_directories(home / "config");
  // mimeapps.list makes this entry the default handler for the scheme.
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/kivo-env-probe=kivo-env-probe.desktop\n";
}

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  // This runs before anything else, so the switches are set, and recorded for the facility test,
  // before GTK or WebKit read the environment.
  platform::prepare_process_environment();
  ::testing::InitGoogleTest(&argc, argv);
  // Desktop settings live in this process only, and the proxy resolver reads GNOME's.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  setenv("GIO_USE_PROXY_RESOLVER", "gnome", 1);
  // A fresh home, so setup writes its files where the test can throw them away.
  const auto home = desktop_test::make_home("kivo-host-test");
  // The probe is installed before any test opens the kivo-env-probe scheme.
  install_environment_probe(home);
  const context::AppContext context = context::build_context(commands::command_names());
  platform::Platform platform = platform::make_desktop_platform(context);
  // The App gets the same arguments the program would: "kivo" and --background.
  App app(platform, context, {"kivo", "--background"});
  // The harness is filled in before any test runs and points at these stack objects.
  harness.app = &app;
  harness.platform = &platform;
  harness.host = platform.host.get();
  // The autostart test configures its own arguments; this gives the entry a plain --background
  // otherwise.
  platform.launch_at_login->configure({"--background"});
  // A call of app_info with {"probe": true} answers between events of its own; one with {"native": n}
  // answers (or with "reject", fails with) the nth of native_strings().
  platform.host->set_command_handler([&](platform::CommandCall& call) {
    // .at throws for an index outside native_strings(), rather than reading past the end.
    if (call.name == "app_info" && call.args.contains("native")) {
      const std::string text = native_strings().at(call.args["native"].get<std::size_t>());
      if (call.args.value("reject", false)) {
        // A rejection carries the same text a resolution would, which lets the string test expect
        // one value for both.
        call.responder.reject(text);
      } else {
        call.responder.resolve(text);
      }
      return true;
    }
    if (call.name == "app_info" && call.args.value("probe", false)) {
      (void)app.host().emit("kivo:probe", "before", "main");
      // The reply is sent between the two probe events, which is the order the events test traces.
      call.responder.resolve(nullptr);
      (void)app.host().emit("kivo:probe", "after", "main");
      (void)app.host().emit("kivo:other", 1, std::nullopt);
      return true;
    }
    // Every other call goes to the real dispatcher, so the bridge tests run against the program's
    // own commands.
    return commands::invoke_dispatcher(app, call);
  });
  const int code = desktop_test::run_tests_after_setup(app);
  std::error_code ignored;
  // The error_code form keeps a failed clean-up from throwing and leaves the tests' exit code
  // unchanged.
  std::filesystem::remove_all(home, ignored);
  return code;
}
