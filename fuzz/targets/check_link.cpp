// The link rule: an opened link is ASCII, and checking what it opens opens the same text.
#include <algorithm>

#include "core/links.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  const auto checked = kivo::links::check_link(input);
  if (!checked) {
    kivo::fuzz::check(checked.error() == "That link is not valid." ||
                          checked.error() == "That kind of link can't be opened.",
                      "a refusal is one of the rule's sentences", input);
    return 0;
  }
  kivo::fuzz::check(std::ranges::all_of(*checked, [](char c) { return c >= 0x20 && c < 0x7f; }),
                    "the opened text is printable ASCII", input);
  const auto again = kivo::links::check_link(*checked);
  kivo::fuzz::check(again.has_value() && *again == *checked, "the opened text checks as itself", input);
  return 0;
}
