// The bridge between each page and the native side: calls come in as JSON text through the
// window's message handler; replies and events go back through one function of the page, in order.
#include <algorithm>

#include "platform/linux/window.h"

namespace kivo::platform::linux_desktop {
namespace {

using Json = nlohmann::ordered_json;

std::string not_allowed(const std::string& command, const std::string& label) {
  return "Command " + command + " not allowed for window " + label + ".";
}

std::string not_found(const std::string& command) { return "Command " + command + " not found."; }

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
// sees them in the order they were given.
Responder LinuxHost::responder_for(Window& window, std::int64_t id) {
  return Responder([alive = std::weak_ptr<LinuxHost*>(alive_), label = window.spec.label, load = window.load,
                    id](bool ok, const Json& value) {
    const auto host = alive.lock();
    if (!host) return;
    (*host)->on_main([alive, label, load, id, ok, value] {
      const auto still = alive.lock();
      if (!still) return;
      Window* target = (*still)->find(label);
      if (target && target->load == load) (*still)->reply(*target, id, ok, value);
    });
  });
}

void LinuxHost::reply(Window& window, std::int64_t id, bool ok, const Json& value) {
  Json message = Json::object();
  message["id"] = id;
  message[ok ? "ok" : "err"] = value;
  send_to_page(window, message);
}

// Called with the message as an argument, never spliced into a script.
void LinuxHost::send_to_page(Window& window, const Json& message) {
  const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "m", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(window.view, "window.__KIVO_HOST__.receive(m)", -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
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
      if (listens) send_to_page(*window, message);
    }
  });
  return {};
}

}  // namespace kivo::platform::linux_desktop
