// A release manifest as the release endpoint may send it: it reads or is refused, and a manifest
// that reads gives either a download address with a signature or one of the facility's sentences.
#include <string>

#include "fuzz.h"
#include "updates/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  const auto manifest = kivo::updates::parse_release_manifest(input);
  if (!manifest) return 0;
  kivo::fuzz::check(!manifest->version.empty(), "a manifest that reads has a version", input);
  const auto target = kivo::updates::select_target(*manifest, {"linux-x86_64-deb", "linux-x86_64"});
  if (target) {
    kivo::fuzz::check(target->url.has_value() && target->signature.has_value(), "a chosen target is complete",
                      input);
  } else {
    kivo::fuzz::check(!target.error().empty(), "a refused target says why", input);
  }
  return 0;
}
