// A clipboard in memory: what it holds, who set it last, and scripted refusals.
#pragma once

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
  int manager_handovers = 0;

  // Another program takes the clipboard over.
  void set_by_other(std::vector<platform::ClipboardEntry> entries);
  // Our text, when the clipboard holds what set_text put there.
  std::optional<std::string> text() const;

  void read_all(std::size_t byte_budget, std::function<void(platform::ClipboardRead)> done) override;
  std::expected<platform::ClipboardSet, std::string> set_text(const std::string& text) override;
  bool owns(platform::ClipboardToken token) override { return ours_ && token == generation_; }
  void restore(const std::vector<platform::ClipboardEntry>& entries) override;
  void hand_to_manager() override { ++manager_handovers; }

 private:
  std::uint64_t generation_ = 0;
  bool ours_ = false;
};

}  // namespace kivo::fakes
