// The system clipboard. Main thread only: the backend answers other programs' requests from the
// main loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace kivo::platform {

// One format of the clipboard's contents, as the owner offered it.
struct ClipboardEntry {
  std::string target;  // the format's name, e.g. "UTF8_STRING" or "text/html"
  std::string type;    // the type the owner answered with
  int format = 8;      // bits per unit of `data`: 8, 16 or 32
  std::string data;
  bool operator==(const ClipboardEntry&) const = default;
};

// Stands for one setting of the clipboard by us; it stays valid while those contents are there.
using ClipboardToken = std::uint64_t;

enum class ClipboardReadError { TooLarge };
using ClipboardRead = std::expected<std::vector<ClipboardEntry>, ClipboardReadError>;

struct ClipboardSet {
  ClipboardToken token = 0;
  // False when the hint that keeps clipboard managers from recording the text could not be offered.
  bool excluded_from_history = true;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Reads every format of the current contents except the clipboard protocol's own, stopping with
  // TooLarge as soon as the data would exceed `byte_budget`. `done` runs on the main loop, once.
  virtual void read_all(std::size_t byte_budget, std::function<void(ClipboardRead)> done) = 0;
  // Puts the text on the clipboard, marked as secret for clipboard managers. The error text says why not.
  virtual std::expected<ClipboardSet, std::string> set_text(const std::string& text) = 0;
  // Whether the contents set under `token` are still the clipboard's.
  virtual bool owns(ClipboardToken token) = 0;
  // Puts saved contents back; no entries empties the clipboard. The error text says why not.
  virtual std::expected<void, std::string> restore(const std::vector<ClipboardEntry>& entries) = 0;
  // Before the process ends: lets a running clipboard manager take over what we own, which would
  // otherwise vanish with us.
  virtual void hand_to_manager() = 0;
};

}  // namespace kivo::platform
