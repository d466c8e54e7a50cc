// A clipboard in memory: what it holds, who set it last, and scripted refusals.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace kivo::fakes {

class FakeClipboard : public platform::Clipboard {
 public:
  std::vector<platform::ClipboardEntry> contents;
  std::optional<std::string> set_failure;
  bool history_hint_fails = false;
  std::optional<std::string> restore_failure;
  // The owner never answers a read: `done` is kept and never called.
  bool owner_never_answers = false;
  // Runs at each read, before it is answered (e.g. to move the focus meanwhile).
  std::function<void()> on_read;
  int manager_handovers = 0;

  // Another program takes the clipboard over.
  void set_by_other(std::vector<platform::ClipboardEntry> entries);
  // Our text, when the clipboard holds what set_text put there.
  std::optional<std::string> text() const;

  void read_all(std::size_t byte_budget, std::function<void(platform::ClipboardRead)> done) override;
  std::expected<platform::ClipboardSet, std::string> set_text(const std::string& text) override;
  bool owns(platform::ClipboardToken token) override { return ours_ && token == generation_; }
  std::expected<void, std::string> restore(const std::vector<platform::ClipboardEntry>& entries) override;
  void hand_to_manager() override { ++manager_handovers; }

 private:
  std::uint64_t generation_ = 0;
  bool ours_ = false;
  std::vector<std::function<void(platform::ClipboardRead)>> unanswered_;
};

}  // namespace kivo::fakes
