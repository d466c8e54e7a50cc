// The link rule: which texts may be opened with the system's default handler.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kivo::links {

// The link's normalised text when it is an absolute http, https, mailto or tel URL, else
// "That link is not valid." or "That kind of link can't be opened.".
std::expected<std::string, std::string> check_link(std::string_view text);

}  // namespace kivo::links
