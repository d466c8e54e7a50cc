/*
 * Implements the in-memory clipboard: ours_ marks whether the contents came from set_text, and
 * each successful set_text bumps generation_, so owns() accepts only the token of the latest set,
 * and only until another program or a restore replaces it.
 */
#include "fakes/fake_clipboard.h"

namespace kivo::fakes {

void FakeClipboard::set_by_other(std::vector<platform::ClipboardEntry> entries) {
  contents = std::move(entries);
  ours_ = false;
}

std::optional<std::string> FakeClipboard::text() const {
  if (!ours_ || contents.empty()) return std::nullopt;
  return contents.front().data;
}

void FakeClipboard::read_all(std::size_t byte_budget, std::function<void(platform::ClipboardRead)> done) {
  if (on_read) on_read();
  // A kept callback is never called, as an owner that never replies.
  if (owner_never_answers) {
    unanswered_.push_back(std::move(done));
    return;
  }
  std::size_t total = 0;
  for (const auto& entry : contents) total += entry.data.size();
  // The budget covers the sum of all entries' data sizes; a total equal to it still passes.
  if (total > byte_budget) return done(std::unexpected(platform::ClipboardReadError::TooLarge));
  done(contents);
}

std::expected<platform::ClipboardSet, std::string> FakeClipboard::set_text(const std::string& text) {
  if (set_failure) return std::unexpected(*set_failure);
  contents = {{"UTF8_STRING", "UTF8_STRING", 8, text}};
  ours_ = true;
  // The second field is false only when history_hint_fails is set.
  return platform::ClipboardSet{++generation_, !history_hint_fails};
}

std::expected<void, std::string> FakeClipboard::restore(
    const std::vector<platform::ClipboardEntry>& entries) {
  if (restore_failure) return std::unexpected(*restore_failure);
  contents = entries;
  ours_ = false;
  return {};
}

}  // namespace kivo::fakes
