#include "core/links.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace kivo::links {
namespace {

constexpr const char* kInvalid = "That link is not valid.";
constexpr const char* kUnsupported = "That kind of link can't be opened.";

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The scheme before the first ":" in lower case, when the text starts with one.
std::optional<std::string> leading_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii_letter(text.front())) return std::nullopt;
  std::string scheme;
  for (const char c : text.substr(0, colon)) {
    if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

bool has_control_or_blank(std::string_view text) {
  return std::ranges::any_of(text, [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// A web link as libcurl's URL parser writes it out, or none when it does not parse.
std::optional<std::string> normalised_web_link(std::string_view text) {
  struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  const std::string owned(text);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::string written(raw);
  curl_free(raw);
  return written;
}

}  // namespace

std::expected<std::string, std::string> check_link(std::string_view text) {
  const auto scheme = leading_scheme(text);
  if (!scheme || has_control_or_blank(text)) return std::unexpected(kInvalid);
  if (*scheme == "http" || *scheme == "https") {
    auto written = normalised_web_link(text);
    if (!written) return std::unexpected(kInvalid);
    return std::move(*written);
  }
  if (*scheme == "mailto" || *scheme == "tel") {
    if (text.size() == scheme->size() + 1) return std::unexpected(kInvalid);
    return *scheme + std::string(text.substr(scheme->size()));
  }
  return std::unexpected(kUnsupported);
}

}  // namespace kivo::links
