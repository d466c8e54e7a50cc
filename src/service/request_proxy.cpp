/*
 * Decides which requests are passed on: POST /v1/resolve, GET /v1/manifest, and GET
 * /v1/catalogs/ID/snapshot, where ID is 1 to 64 ASCII letters, digits, '-' or '_'.
 */
#include "service/request_proxy.h"

#include <algorithm>
#include <ranges>
#include <string>
#include <vector>

namespace kivo::proxy {
namespace {

constexpr std::size_t kMaxIdentifierBytes = 64;

std::vector<std::string_view> split_at_slashes(std::string_view path) {
  std::vector<std::string_view> pieces;
  // Empty pieces are kept: the leading slash gives an empty first piece, and "/v1/manifest/"
  // splits into four pieces, so it is refused.
  for (const auto piece : std::views::split(path, '/')) pieces.emplace_back(piece.begin(), piece.end());
  return pieces;
}

}  // namespace

bool valid_identifier(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIdentifierBytes && std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool allowed_request(std::string_view method, std::string_view path) {
  const auto pieces = split_at_slashes(path);
  const auto is = [&](std::initializer_list<std::string_view> expected) {
    return std::ranges::equal(pieces, expected);
  };
  if (method == "POST") return is({"", "v1", "resolve"});
  if (method != "GET") return false;
  if (is({"", "v1", "manifest"})) return true;
  return pieces.size() == 5 && pieces[0].empty() && pieces[1] == "v1" && pieces[2] == "catalogs" &&
         valid_identifier(pieces[3]) && pieces[4] == "snapshot";
}

}  // namespace kivo::proxy
