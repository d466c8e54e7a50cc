// The page's way to the service: three allowed request shapes, with the held credential's token.
#pragma once

#include <string_view>

namespace kivo::proxy {

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool valid_identifier(std::string_view text);
// POST /v1/resolve, GET /v1/manifest and GET /v1/catalogs/{id}/snapshot, compared undecoded.
bool allowed_request(std::string_view method, std::string_view path);

}  // namespace kivo::proxy
