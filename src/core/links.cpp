#include "core/links.h"

#include <algorithm>
#include <array>

#include "core/url.h"

namespace kivo::links {
namespace {

constexpr const char* kInvalid = "That link is not valid.";
constexpr const char* kUnsupported = "That kind of link can't be opened.";
constexpr std::array<std::string_view, 4> kOpenableSchemes{"http", "https", "mailto", "tel"};

}  // namespace

// Parsed as the page's URL parser does, so that a link the page shows as openable opens.
std::expected<std::string, std::string> check_link(std::string_view text) {
  auto parsed = url::parse_absolute(text);
  if (!parsed) return std::unexpected(kInvalid);
  if (std::ranges::find(kOpenableSchemes, parsed->scheme) == kOpenableSchemes.end()) {
    return std::unexpected(kUnsupported);
  }
  return std::move(parsed->href);
}

}  // namespace kivo::links
