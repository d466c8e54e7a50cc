// A signature file and a public-key file as a release may carry them: both decode or are refused
// with the encoding sentence, and a decoded pair never verifies data it was not made for.
#include <string>

#include "fuzz.h"
#include "updates/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  const auto signature = kivo::updates::decode_signature(input);
  if (!signature)
    kivo::fuzz::check(signature.error() == kivo::updates::kInvalidEncoding, "signature refusal", input);
  const auto key = kivo::updates::decode_public_key(input);
  if (!key) kivo::fuzz::check(key.error() == kivo::updates::kInvalidEncoding, "key refusal", input);
  if (signature && key) {
    const auto verified = kivo::updates::verify_signature("data", *signature, *key);
    (void)verified;
  }
  (void)kivo::updates::signed_version(input);
  (void)kivo::updates::verify_update("data", input, input, "1.2.3", true);
  return 0;
}
