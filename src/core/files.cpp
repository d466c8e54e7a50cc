/*
 * Handles named entries in cache and log folders. Entry names are limited to a narrow ASCII set.
 * Writes go through FileReplacement, which starts the platform's atomic replacement lazily on the
 * first append or commit. If it is dropped uncommitted, it discards the temporary and removes the
 * folders it created. Reads are size-capped and checked for UTF-8, and leftover atomic-write
 * temporaries older than a given age are swept. Failures become sentences carrying the OS message
 * and code.
 */
#include "core/files.h"

#include <algorithm>
#include <utility>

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
  // For example, an error with value 2 reads "… (os error 2)" after its message.
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

bool stale(const std::filesystem::directory_entry& entry, std::filesystem::file_time_type before) {
  std::error_code error;
  // Only regular files count. An error reading the entry's type means it is kept.
  if (!entry.is_regular_file(error) || error) return false;
  if (!platform::is_atomic_write_temporary(entry.path().filename().string())) return false;
  const auto written = entry.last_write_time(error);
  return !error && written < before;
}

void remove_stale_in(const std::filesystem::path& folder, std::filesystem::file_time_type before, int depth) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // An error opening or advancing the listing ends this folder quietly, and failed removals are
  // ignored.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::error_code ignored;
    if (stale(*entries, before)) {
      std::filesystem::remove(entries->path(), ignored);
    } else if (depth > 0 && entries->is_directory(ignored) && !entries->is_symlink(ignored)) {
      remove_stale_in(entries->path(), before, depth - 1);
    }
  }
}

// The outermost of the folder and its parents that does not exist; none when the folder exists.
std::optional<std::filesystem::path> outermost_missing(const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> missing;
  std::error_code error;
  // The walk goes up while the path is missing and stops at the root or on an error. If only /a
  // exists, /a/b/c gives /a/b.
  for (auto path = folder; path.has_relative_path() && !std::filesystem::exists(path, error) && !error;
       path = path.parent_path())
    missing = path;
  return missing;
}

}  // namespace

bool valid_entry_name(std::string_view name) {
  // A leading '.' rules out ".", ".." and hidden names. The length limit is 160 bytes.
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
  FileReplacement replacement(folder, std::string(name));
  // When the append fails, the replacement's destructor discards the temporary and any folders it
  // made.
  if (auto appended = replacement.append(bytes); !appended) return appended;
  return replacement.commit();
}

FileReplacement::FileReplacement(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

FileReplacement::~FileReplacement() {
  // After a successful commit nothing is undone.
  if (committed_) return;
  replacement_.reset();  // its temporary goes
  if (!outermost_made_) return;
  // Innermost first; a folder that holds anything else by now stays, and so do its parents.
  std::error_code ignored;
  auto path = folder_;
  while (std::filesystem::remove(path, ignored) && path != *outermost_made_) path = path.parent_path();
}

std::expected<void, std::string> FileReplacement::start() {
  // Once started, later calls do nothing, so append and commit share one replacement.
  if (replacement_) return {};
  // This is recorded before the platform start because the start may create the folders.
  outermost_made_ = outermost_missing(folder_);
  auto started = platform::AtomicReplacement::start(folder_, name_);
  if (!started) return std::unexpected(failure_text(started.error()));
  replacement_.emplace(std::move(*started));
  return {};
}

std::expected<void, std::string> FileReplacement::append(std::string_view bytes) {
  if (auto started = start(); !started) return started;
  const auto appended = replacement_->append(bytes);
  if (!appended) return std::unexpected(failure_text(appended.error()));
  return {};
}

std::expected<void, std::string> FileReplacement::commit() {
  // A commit with nothing appended still starts the replacement and leaves an empty file.
  if (auto started = start(); !started) return started;
  const auto committed = replacement_->commit();
  if (!committed) return std::unexpected(failure_text(committed.error()));
  committed_ = true;
  return {};
}

std::string FileReplacement::failure_text(const platform::AtomicWriteFailure& failure) const {
  if (failure.step == platform::AtomicWriteFailure::Step::CreateFolder) {
    return "Could not create cache: " + system_text(failure.error);
  }
  return "Could not save " + name_ + ": " + system_text(failure.error);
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
  auto bytes = read_bytes(*path, max_bytes);
  const auto failure = [&](const std::string& reason) {
    return std::unexpected("Could not read " + std::string(name) + ": " + reason);
  };
  if (!bytes) return failure(system_text(bytes.error()));
  // A missing file passes through as no value; only bytes that were read are checked for UTF-8.
  if (*bytes && !text::is_valid_utf8(**bytes)) return failure("stream did not contain valid UTF-8");
  // Moved out: a cached catalog is megabytes, and each copy holds the main loop.
  return std::move(*bytes);
}

void remove_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds age, int depth) {
  // The cutoff is now minus age on the filesystem clock; files written before it count as stale.
  remove_stale_in(folder, std::filesystem::file_time_type::clock::now() - age, depth);
}

}  // namespace kivo::files
