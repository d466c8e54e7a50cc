// Files only this user may read, for bytes that must not be swapped or read by another user on the
// way to the program that takes them (the downloaded update on its way to the package tool).
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kivo::platform {

// A fresh folder under the system's temporary folder that only this user can enter, named `prefix`
// and a random suffix.
std::expected<std::filesystem::path, std::error_code> create_private_folder(std::string_view prefix);

// Creates `path` with `bytes`, readable by this user only; fails when anything is there already,
// a link included.
std::expected<void, std::error_code> write_new_private_file(const std::filesystem::path& path,
                                                            std::string_view bytes);

}  // namespace kivo::platform
