// The page's file cache: bare entry names inside the one folder "catalogs".
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::cache {

inline constexpr std::size_t kMaxEntryBytes = std::size_t{256} * 1024 * 1024;

// Replaces the entry in one step; contents over `max_bytes` are refused before the name is looked at,
// as "Cache entry too large.".
std::expected<void, std::string> write_entry(const std::filesystem::path& folder, std::string_view name,
                                             std::string_view contents,
                                             std::size_t max_bytes = kMaxEntryBytes);
// Deletes the entry; a missing file is success, else "Could not remove {name}: {reason}".
std::expected<void, std::string> remove_entry(const std::filesystem::path& folder, std::string_view name);
// The valid names of the regular files in the folder, sorted by bytes; a missing folder lists none.
std::expected<std::vector<std::string>, std::string> list_cache_entries(const std::filesystem::path& folder);

}  // namespace kivo::cache
