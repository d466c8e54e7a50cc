// Files the program keeps by bare entry name inside one of its own folders: the entry-name rule,
// the atomic writer every save goes through, and the whole-file reader.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kivo::files {

// 1 to 160 bytes of ASCII letters, digits, "-", "." and "_", not starting with ".".
bool valid_entry_name(std::string_view name);
// The name joined to the folder, or "Invalid cache entry name: {name}".
std::expected<std::filesystem::path, std::string> entry_path(const std::filesystem::path& folder,
                                                             std::string_view name);

// Replaces the entry with `bytes` through a temporary file in the same folder, creating the folder
// first; a reader sees either the old or the new contents, never a mixture.
std::expected<void, std::string> write_atomically(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes);
// The same without the entry-name rule, for names the caller has checked by its own rule.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& folder,
                                                       std::string_view name, std::string_view bytes);

// The whole file; none when it does not exist.
std::expected<std::optional<std::string>, std::error_code> read_bytes(const std::filesystem::path& path);
// The entry's text; none when the file does not exist; "Could not read {name}: {reason}" otherwise,
// invalid UTF-8 included.
std::expected<std::optional<std::string>, std::string> read_file_in_dir(const std::filesystem::path& folder,
                                                                        std::string_view name);

}  // namespace kivo::files
