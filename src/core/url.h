// Absolute URLs parsed and written out as the WHATWG URL standard does, so that the native side reads
// a link exactly as the page's `new URL()` does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string href;    // the serialisation
  std::optional<std::string> host;
};

// None when the text is not an absolute URL (there is no base to resolve against).
std::optional<Url> parse_absolute(std::string_view text);

}  // namespace kivo::url
