// The accelerator text of the settings: any text either parses or is refused with a sentence.
#include "fuzz.h"
#include "launcher/shortcut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  const auto parsed = kivo::launcher::parse_shortcut(std::string(input));
  if (!parsed) kivo::fuzz::check(!parsed.error().empty(), "a refusal says why", input);
  return 0;
}
