/*
 * Implements the two helpers declared outright in host.h. mend_lone_surrogate_escapes makes one
 * pass over the text, copying plain bytes and inspecting each backslash escape. Copies of a
 * Responder share one Shared block: its atomic flag lets only the first answer reach the sink, and
 * its destructor rejects the call when the last copy goes away unanswered.
 */
#include "platform/host.h"

#include <atomic>
#include <cstdint>

namespace kivo::platform {
namespace {

// The code unit of a "\uXXXX" escape at `at`, or none when there is none there.
std::optional<std::uint16_t> unicode_escape_at(std::string_view json, std::size_t at) {
  // An escape needs six characters: a backslash, 'u' and four hex digits of either case.
  if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') return std::nullopt;
  std::uint16_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = json[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    unit = static_cast<std::uint16_t>(unit << 4 | digit);
  }
  return unit;
}

bool is_high_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string mend_lone_surrogate_escapes(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (json[i] != '\\') {
      out.push_back(json[i++]);
      continue;
    }
    const auto unit = unicode_escape_at(json, i);
    if (!unit || !(is_high_surrogate(*unit) || is_low_surrogate(*unit))) {
      // Any other escape is copied whole, so an escaped backslash never starts one.
      out.append(json.substr(i, 2));
      // A backslash that ends the text is copied alone, since substr stops at the text's end.
      i += 2;
      continue;
    }
    if (const auto next = unicode_escape_at(json, i + 6);
        is_high_surrogate(*unit) && next && is_low_surrogate(*next)) {
      out.append(json.substr(i, 12));
      i += 12;
      continue;
    }
    out.append("\\ufffd");
    i += 6;
  }
  return out;
}

struct Responder::Shared {
  explicit Shared(Sink s) : sink(std::move(s)) {}
  ~Shared() {
    // The exchange makes sure this rejection never follows an answer already given.
    if (!answered.exchange(true)) sink(false, "The command ended without an answer.");
  }
  Sink sink;
  std::atomic<bool> answered{false};
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {}

void Responder::resolve(const nlohmann::ordered_json& result) const {
  // exchange sets the flag and returns its old value in one atomic step, so of two threads
  // answering at once only one reaches the sink.
  if (!shared_->answered.exchange(true)) shared_->sink(true, result);
}

void Responder::reject(const nlohmann::ordered_json& error) const {
  if (!shared_->answered.exchange(true)) shared_->sink(false, error);
}

}  // namespace kivo::platform
