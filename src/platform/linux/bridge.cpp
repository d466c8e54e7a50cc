// The bridge between each page and the native side: calls come in as JSON text through the
// window's message handler; replies and events go back through one function of the page, in order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/window.h"

namespace kivo::platform::linux_desktop {
namespace {

using Json = nlohmann::ordered_json;

std::string not_allowed(const std::string& command, const std::string& label) {
  return "Command " + command + " not allowed for window " + label + ".";
}

std::string not_found(const std::string& command) { return "Command " + command + " not found."; }

constexpr const char* kReceive = "window.__KIVO_HOST__.receive(m)";
constexpr const char* kReceiveBeside = "window.__KIVO_HOST__.receive(m, s)";

// What a GVariant string can carry: valid UTF-8 without NUL, where it would end. Texts are nearly
// all ASCII, checked here a word at a time; GLib checks each other character.
bool fits_gvariant_string(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t at = 0;
  while (at < text.size()) {
    if (std::uint64_t word = 0; text.size() - at >= sizeof word) {
      std::memcpy(&word, text.data() + at, sizeof word);
      // No byte of 0x80 or more, and none of 0: subtracting one from each borrows only at a 0.
      if (((word | (word - kOnes)) & kHighBits) == 0) {
        at += sizeof word;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    const gunichar character =
        g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
    if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) return false;
    at += g_utf8_skip[lead];
  }
  return true;
}

// A text that fits (checked, or written so by the JSON dump) as a GVariant string that owns it:
// neither copied nor checked again.
GVariant* owned_string_variant(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

}  // namespace

void LinuxHost::on_page_committed(Window& window) {
  ++window.load;
  window.subscriptions.clear();
}

// A message without a usable id cannot be answered and is dropped. A text cut inside a surrogate
// pair must not cost the call its answer: the lone half reads as U+FFFD.
void LinuxHost::on_page_message(Window& window, const std::string& text) {
  Json message = Json::parse(mend_lone_surrogate_escapes(text), nullptr, false);
  if (forward_console_line(message)) return;
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) return;
  const auto id = message["id"].get<std::int64_t>();
  const std::string command =
      message.value("cmd", Json()).is_string() ? message["cmd"].get<std::string>() : "";
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  dispatch(window, id, command, std::move(args));
}

// {"console": "warn" | "error", "text": ...}: a line of the page's console, not a call.
bool LinuxHost::forward_console_line(const Json& message) {
  if (!message.is_object() || message.contains("id")) return false;
  const auto level = message.find("console");
  const auto text = message.find("text");
  if (level == message.end() || text == message.end() || !level->is_string() || !text->is_string())
    return false;
  if (*level != "warn" && *level != "error") return true;
  if (page_console_handler_)
    page_console_handler_(*level == "warn" ? PageConsoleLevel::Warn : PageConsoleLevel::Error,
                          text->get<std::string>());
  return true;
}

void LinuxHost::dispatch(Window& window, std::int64_t id, const std::string& command, Json args) {
  if (!context_.allows(window.spec.label, command)) {
    reply(window, id, false, not_allowed(command, window.spec.label));
    return;
  }
  if (!args.is_object()) {
    reply(window, id, false, "The arguments of " + command + " must be an object.");
    return;
  }
  if (run_host_command(window, id, command, args)) return;
  CommandCall call{command, std::move(args), window.spec.label, responder_for(window, id)};
  if (command_handler_ && command_handler_(call)) return;
  call.responder.reject(not_found(command));
}

bool LinuxHost::run_host_command(Window& window, std::int64_t id, const std::string& command,
                                 const Json& args) {
  if (command == context::kEventListen) {
    const auto event = args.find("event");
    if (event == args.end() || !event->is_string()) {
      reply(window, id, false, "event:listen needs an event name.");
      return true;
    }
    const std::int64_t subscription = window.next_subscription++;
    window.subscriptions.emplace(subscription, event->get<std::string>());
    reply(window, id, true, subscription);
    return true;
  }
  if (command == context::kEventUnlisten) {
    const auto subscription = args.find("id");
    if (subscription != args.end() && subscription->is_number_integer()) {
      window.subscriptions.erase(subscription->get<std::int64_t>());
    }
    reply(window, id, true, nullptr);
    return true;
  }
  if (command == context::kWindowStartDragging) {
    start_dragging(window);
    reply(window, id, true, nullptr);
    return true;
  }
  return false;
}

// The answer may come from any thread; it is delivered on the main thread, and only to the same
// page load that asked. Answers and events given on the main thread go out at once, so the page
// sees them in the order they were given; only an answer from another thread is copied to get there.
Responder LinuxHost::responder_for(Window& window, std::int64_t id) {
  return Responder([alive = std::weak_ptr<LinuxHost*>(alive_), label = window.spec.label, load = window.load,
                    id](bool ok, const Json& value) {
    const auto deliver = [alive, label, load, id, ok](const Json& answer) {
      const auto host = alive.lock();
      if (!host) return;
      Window* target = (*host)->find(label);
      if (target && target->load == load) (*host)->reply(*target, id, ok, answer);
    };
    if (on_main_thread()) {
      deliver(value);
      return;
    }
    const auto host = alive.lock();
    if (host) (*host)->on_main([deliver, value] { deliver(value); });
  });
}

// A string answer goes beside its envelope, as an argument of its own, so that the page need not
// parse it out of a JSON text: that held the page's thread for tens of milliseconds a catalog. A
// long one goes in pieces, each in a call of its own, since WebKit hands over one argument of tens
// of megabytes in a single task of the page, and slower on both threads than its pieces. A text a
// GVariant string cannot carry stays inside the JSON text, which escapes NUL and replaces bad bytes.
void LinuxHost::reply(Window& window, std::int64_t id, bool ok, const Json& value) {
  Json message = Json::object();
  message["id"] = id;
  if (!value.is_string() || !fits_gvariant_string(value.get_ref<const std::string&>())) {
    message[ok ? "ok" : "err"] = value;
    send_to_page(window, message, std::nullopt);
    return;
  }
  const std::string_view text = value.get_ref<const std::string&>();
  std::size_t at = 0;
  message["more"] = true;
  while (text.size() - at > kAnswerPieceBytes) {
    std::size_t end = at + kAnswerPieceBytes;
    while ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a character
    send_to_page(window, message, std::string(text.substr(at, end - at)));
    at = end;
  }
  message.erase("more");
  message[ok ? "ok" : "err"] = nullptr;
  send_to_page(window, message, std::string(text.substr(at)));
}

// Called with the message as an argument, never spliced into a script.
void LinuxHost::send_to_page(Window& window, const Json& message, std::optional<std::string> beside) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(
      &arguments, "m", owned_string_variant(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
  if (beside) g_variant_dict_insert_value(&arguments, "s", owned_string_variant(std::move(*beside)));
  // WebKit reads the arguments before it returns and keeps no reference: without ours to drop,
  // every message stayed in memory.
  GVariant* all = g_variant_ref_sink(g_variant_dict_end(&arguments));
  webkit_web_view_call_async_javascript_function(window.view, beside ? kReceiveBeside : kReceive, -1, all,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(all);
}

std::expected<void, std::string> LinuxHost::emit(const std::string& event, const Json& payload,
                                                 const std::optional<std::string>& label) {
  const std::string target = label.value_or("");
  if (!target.empty() && !has_window(target))
    return std::unexpected("There is no window labelled " + target + ".");
  on_main([this, event, payload, target] {
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = payload;
    for (auto& [name, window] : windows_) {
      if (!target.empty() && name != target) continue;
      const auto listens = std::ranges::any_of(
          window->subscriptions, [&](const auto& subscription) { return subscription.second == event; });
      if (listens) send_to_page(*window, message, std::nullopt);
    }
  });
  return {};
}

}  // namespace kivo::platform::linux_desktop
