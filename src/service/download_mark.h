// The mark that tells the desktop a file came from the internet: on Linux the freedesktop origin
// attribute, on Windows the Zone.Identifier stream.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::documents {

// Sets the "user.xdg.origin.url" extended attribute of the file to `origin`. The error is the
// system's text, e.g. where the file system keeps no extended attributes.
std::expected<void, std::string> write_download_mark(const std::filesystem::path& file,
                                                     std::string_view origin);

// The exact bytes of the Windows Zone.Identifier stream for a file from the internet.
std::string_view zone_identifier_stream();

}  // namespace kivo::documents
