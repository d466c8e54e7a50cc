#include "app/page_log.h"

#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "core/text.h"

namespace kivo {
namespace {

constexpr std::size_t kMaxTextBytes = 1000;
constexpr std::string_view kMask = "[hidden]";

void mask_all(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
    text.replace(at, secret.size(), kMask);
}

// Cut on a character boundary: the log replaces a torn sequence, but the line should not end in one.
void cut_to(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return;
  text.resize(text::whole_characters_within(text, bytes).size());
  text += "…";
}

}  // namespace

std::string page_console_message(std::string_view text, std::span<const std::string> secrets) {
  std::string kept(text);
  // Masked before the cut, so that no part of a secret survives at the end.
  for (const auto& secret : secrets) mask_all(kept, secret);
  // A line break in the text must not start what reads as another log line.
  for (char& c : kept)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  cut_to(kept, kMaxTextBytes);
  return "page: " + kept;
}

void install_page_console_log(App& app) {
  app.host().set_page_console_handler([&app](platform::PageConsoleLevel level, const std::string& text) {
    const AppState& state = app_state_of(app);
    std::vector<std::string> secrets;
    state.credentials.with([&](const auto& held) {
      if (held) secrets.push_back(held->token);
    });
    state.pairing.with([&](const auto& pending) {
      if (pending) secrets.push_back(pending->secret);
    });
    const auto message = page_console_message(text, secrets);
    log::write(level == platform::PageConsoleLevel::Warn ? log::Level::Warn : log::Level::Error, log::kPage,
               message);
  });
}

}  // namespace kivo
