/*
 * Keeps the page's file cache as flat entries in the state's catalogs folder. The cache functions
 * write, remove and list entries, and the four commands read their string arguments and hand them
 * on, always against catalogs_dir. Writes go through files::write_atomically and reads through
 * files::read_file_in_dir with the 256 MiB limit. done turns a failure text into the page's error
 * value and success into null.
 */
#include "commands/cache.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "commands/commands.h"
#include "core/app.h"
#include "core/files.h"
#include "core/state.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace kivo::cache {

std::expected<void, std::string> write_entry(const fs::path& folder, std::string_view name,
                                             std::string_view contents, std::size_t max_bytes) {
  if (contents.size() > max_bytes) return std::unexpected("Cache entry too large.");
  return files::write_atomically(folder, name, contents);
}

std::expected<void, std::string> remove_entry(const fs::path& folder, std::string_view name) {
  // entry_path's error is returned as it stands, and nothing is removed.
  const auto path = files::entry_path(folder, name);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  fs::remove(*path, error);
  // A file already gone counts as removed, so removing the same entry twice succeeds both times.
  if (error && error != std::errc::no_such_file_or_directory) {
    return std::unexpected("Could not remove " + std::string(name) + ": " + error.message());
  }
  return {};
}

std::expected<std::vector<std::string>, std::string> list_cache_entries(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // Only a missing folder counts as an empty cache; any other failure to open it, e.g. permission
  // denied, is an error.
  if (error == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
  if (error) return std::unexpected("Could not list cache: " + error.message());
  std::vector<std::string> names;
  // Incrementing with an error code keeps a failure mid-walk from throwing; the whole listing then
  // fails rather than returning a partial list.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return std::unexpected("Could not list cache: " + error.message());
    std::error_code status_error;
    // symlink_status: a link is skipped, never followed out of the folder.
    if (!fs::is_regular_file(entries->symlink_status(status_error)) || status_error) continue;
    std::string name = entries->path().filename().string();
    // Names that are not valid UTF-8 or not valid entry names are left out silently.
    if (text::is_valid_utf8(name) && files::valid_entry_name(name)) names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting gives the page the same order on every listing.
  std::ranges::sort(names);
  return names;
}

}  // namespace kivo::cache

namespace kivo::commands {
namespace {

// Wraps the failure text as a JSON string for the page's rejection.
CommandResult done(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(Json(outcome.error()));
  return nullptr;
}

}  // namespace

CommandResult cache_list(App& app, const Json&) {
  // A catalogs folder that does not exist yet gives an empty array.
  const auto names = cache::list_cache_entries(app_state_of(app).catalogs_dir);
  if (!names) return std::unexpected(Json(names.error()));
  return Json(*names);
}

CommandResult cache_read(App& app, const Json& args) {
  const auto name = arg_string(args, "cache_read", "name");
  if (!name) return std::unexpected(name.error());
  auto contents = files::read_file_in_dir(app_state_of(app).catalogs_dir, *name, cache::kMaxEntryBytes);
  if (!contents) return std::unexpected(Json(contents.error()));
  // When the read yields no file the page gets null rather than an error.
  return *contents ? Json(std::move(**contents)) : Json(nullptr);
}

// Both arguments are read before anything is written, so a missing contents key leaves the entry
// untouched.
CommandResult cache_write(App& app, const Json& args) {
  const auto name = arg_string(args, "cache_write", "name");
  if (!name) return std::unexpected(name.error());
  const auto contents = arg_string(args, "cache_write", "contents");
  if (!contents) return std::unexpected(contents.error());
  return done(cache::write_entry(app_state_of(app).catalogs_dir, *name, *contents));
}

// Only the name is read; the removal answers null whether or not the entry existed.
CommandResult cache_remove(App& app, const Json& args) {
  const auto name = arg_string(args, "cache_remove", "name");
  if (!name) return std::unexpected(name.error());
  return done(cache::remove_entry(app_state_of(app).catalogs_dir, *name));
}

}  // namespace kivo::commands
