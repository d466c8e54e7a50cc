// A page message as the bridge decodes it, through the real permission table and the direct
// command bodies on the fake platform: every call that is handled gets exactly one answer. The
// first byte picks the calling window.
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "fakes/fake_platform.h"
#include "fuzz.h"

namespace {

using Json = nlohmann::ordered_json;

kivo::fakes::FakeApp& fake_app() {
  static auto* fake = [] {
    auto* made = new kivo::fakes::FakeApp();
    made->manage_state();
    return made;
  }();
  return *fake;
}

bool runs_directly(std::string_view name) {
  for (const auto& entry : kivo::commands::command_table()) {
    if (entry.name == name) return entry.runs == kivo::commands::Runs::Direct;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string window = data[0] % 3 == 0 ? "main" : data[0] % 3 == 1 ? "toast" : "other";
  const auto input = kivo::fuzz::text_of(data + 1, size - 1);
  Json message = Json::parse(input, nullptr, false);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) return 0;
  const auto command = message.value("cmd", Json()).is_string() ? message["cmd"].get<std::string>() : "";
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  auto& fake = fake_app();
  if (!fake.context.allows(window, command) || !args.is_object()) return 0;
  // Task bodies reach the service and the desktop from a worker; their argument decoding is the
  // same as the direct ones'.
  if (!runs_directly(command) || command == "quit") return 0;
  kivo::fakes::RecordedCall call(command, std::move(args), window);
  kivo::fuzz::check(kivo::commands::invoke_dispatcher(*fake.app, call.call()),
                    "an allowed command is handled", input);
  kivo::fuzz::check(call.answer_count() == 1, "a direct command answers once", input);
  return 0;
}
