#include "core/files.h"

#include <algorithm>

#include "core/text.h"
#include "platform/files.h"

namespace kivo::files {
namespace {

constexpr std::size_t kMaxEntryNameBytes = 160;

bool allowed_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::string system_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

bool stale(const std::filesystem::directory_entry& entry, std::filesystem::file_time_type before) {
  std::error_code error;
  if (!entry.is_regular_file(error) || error) return false;
  if (!platform::is_atomic_write_temporary(entry.path().filename().string())) return false;
  const auto written = entry.last_write_time(error);
  return !error && written < before;
}

void remove_stale_in(const std::filesystem::path& folder, std::filesystem::file_time_type before, int depth) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::error_code ignored;
    if (stale(*entries, before)) {
      std::filesystem::remove(entries->path(), ignored);
    } else if (depth > 0 && entries->is_directory(ignored) && !entries->is_symlink(ignored)) {
      remove_stale_in(entries->path(), before, depth - 1);
    }
  }
}

}  // namespace

bool valid_entry_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxEntryNameBytes || name.front() == '.') return false;
  return std::ranges::all_of(name, allowed_name_char);
}

std::expected<std::filesystem::path, std::string> entry_path(const std::filesystem::path& folder,
                                                             std::string_view name) {
  if (!valid_entry_name(name)) return std::unexpected("Invalid cache entry name: " + std::string(name));
  return folder / std::string(name);
}

std::expected<void, std::string> write_atomically(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes) {
  if (!valid_entry_name(name)) return std::unexpected("Invalid cache entry name: " + std::string(name));
  return write_file_atomically(folder, name, bytes);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& folder,
                                                       std::string_view name, std::string_view bytes) {
  const auto written = platform::replace_file_atomically(folder, name, bytes);
  if (written) return {};
  if (written.error().step == platform::AtomicWriteFailure::Step::CreateFolder) {
    return std::unexpected("Could not create cache: " + system_text(written.error().error));
  }
  return std::unexpected("Could not save " + std::string(name) + ": " + system_text(written.error().error));
}

std::expected<std::optional<std::string>, std::error_code> read_bytes(const std::filesystem::path& path,
                                                                      std::size_t max_bytes) {
  return platform::read_regular_file(path, max_bytes);
}

std::expected<std::optional<std::string>, std::string> read_file_in_dir(const std::filesystem::path& folder,
                                                                        std::string_view name,
                                                                        std::size_t max_bytes) {
  const auto path = entry_path(folder, name);
  if (!path) return std::unexpected(path.error());
  const auto bytes = read_bytes(*path, max_bytes);
  const auto failure = [&](const std::string& reason) {
    return std::unexpected("Could not read " + std::string(name) + ": " + reason);
  };
  if (!bytes) return failure(system_text(bytes.error()));
  if (*bytes && !text::is_valid_utf8(**bytes)) return failure("stream did not contain valid UTF-8");
  return *bytes;
}

void remove_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds age, int depth) {
  remove_stale_in(folder, std::filesystem::file_time_type::clock::now() - age, depth);
}

}  // namespace kivo::files
