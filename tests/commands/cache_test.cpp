/*
 * Tests the catalog cache commands, both through the command wrappers that take JSON arguments and
 * directly through cache::write_entry with a small size limit. Entries are flat files in
 * state.catalogs_dir, and folder_names reads that folder back to check what is left on disk. A
 * write goes through a temporary file that is renamed over the entry, names must pass a strict
 * check, and the folder is created only by a write that passes both checks. Listing, reading and
 * removing accept a missing folder or entry.
 */
#include "commands/cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/state.h"
#include "fakes/fake_platform.h"

namespace kivo::commands {
namespace {

namespace fs = std::filesystem;

class CacheTest : public ::testing::Test {
 protected:
  // fake is declared before state, so it is built first and manage_state() can be called here to
  // bind the reference.
  CacheTest() : state(fake.manage_state()) {}
  CommandResult write(const std::string& name, const std::string& contents) {
    return cache_write(*fake.app, Json{{"name", name}, {"contents", contents}});
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    // The directory iterator also yields hidden and temporary files, so any leftover from a write
    // shows up in the list; sorting keeps the comparison stable.
    for (const auto& entry : fs::directory_iterator(state.catalogs_dir))
      names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
  fakes::FakeApp fake;
  AppState& state;
};

TEST_F(CacheTest, WriteReadRemoveRoundTrip) {
  // A cache whose folder was never created lists as an empty array, and a missing entry reads as
  // null.
  EXPECT_EQ(cache_list(*fake.app, Json::object()).value(), Json::array());
  EXPECT_TRUE(cache_read(*fake.app, Json{{"name", "index.json"}}).value().is_null());
  ASSERT_TRUE(write("index.json", "{\"v\":1}"));
  ASSERT_TRUE(write("index.json", "{\"v\":2}"));
  EXPECT_EQ(folder_names(), std::vector<std::string>{"index.json"});  // no temporary file left
  EXPECT_EQ(cache_read(*fake.app, Json{{"name", "index.json"}}).value(), "{\"v\":2}");
  EXPECT_TRUE(cache_remove(*fake.app, Json{{"name", "index.json"}}));
  // Removing an entry that is already gone still succeeds.
  EXPECT_TRUE(cache_remove(*fake.app, Json{{"name", "index.json"}}));
  EXPECT_TRUE(cache_read(*fake.app, Json{{"name", "index.json"}}).value().is_null());
}

TEST_F(CacheTest, InvalidNamesTouchNothing) {
  // Each name is refused: a parent-path step, a leading dot, a blank, non-ASCII bytes, 161
  // characters, and the empty string.
  const std::vector<std::string> names = {"../x", ".hidden", "a b", "caf\xc3\xa9", std::string(161, 'a'), ""};
  for (const std::string& name : names) {
    EXPECT_EQ(write(name, "x").error(), "Invalid cache entry name: " + name);
    EXPECT_EQ(cache_remove(*fake.app, Json{{"name", name}}).error(), "Invalid cache entry name: " + name);
  }
  // No refused name creates the cache folder.
  EXPECT_FALSE(fs::exists(state.catalogs_dir));
}

TEST_F(CacheTest, SizeLimitComesBeforeTheNameCheck) {
  constexpr std::size_t kLimit = 16;
  // A 17-byte body under a 16-byte limit is refused for size even though the name is also invalid,
  // so the size check runs first.
  EXPECT_EQ(cache::write_entry(state.catalogs_dir, "../bad", std::string(kLimit + 1, 'x'), kLimit).error(),
            "Cache entry too large.");
  EXPECT_EQ(cache::write_entry(state.catalogs_dir, "big.json", std::string(kLimit + 1, 'x'), kLimit).error(),
            "Cache entry too large.");
  EXPECT_FALSE(fs::exists(state.catalogs_dir));
  // Exactly 16 bytes passes, so the limit is inclusive.
  ASSERT_TRUE(cache::write_entry(state.catalogs_dir, "big.json", std::string(kLimit, 'x'), kLimit));
  EXPECT_EQ(fs::file_size(state.catalogs_dir / "big.json"), kLimit);
  // Within the limit, the bad name is now the error that is reported.
  EXPECT_EQ(cache::write_entry(state.catalogs_dir, "../bad", "x", kLimit).error(),
            "Invalid cache entry name: ../bad");
}

// The command's own limit at full size: 256 MiB written and synced, so it runs under the slow label.
TEST_F(CacheTest, SlowFullSizeLimitThroughTheCommand) {
  EXPECT_EQ(write("../bad", std::string(kivo::cache::kMaxEntryBytes + 1, 'x')).error(),
            "Cache entry too large.");
  ASSERT_TRUE(write("big.json", std::string(kivo::cache::kMaxEntryBytes, 'x')));
  EXPECT_EQ(fs::file_size(state.catalogs_dir / "big.json"), kivo::cache::kMaxEntryBytes);
}

TEST_F(CacheTest, ListShowsOnlyValidRegularFilesSortedByBytes) {
  // Z.json lists first because names are ordered by bytes and 'Z' sorts before every lowercase
  // letter.
  for (const char* name : {"user-state.json", "snapshot-a.json", "index.json", "Z.json"})
    ASSERT_TRUE(write(name, "{}"));
  // A subfolder, a dot-led temporary file, a name with a blank and a symlink are all left out of
  // the list.
  fs::create_directories(state.catalogs_dir / "sub");
  std::ofstream(state.catalogs_dir / ".index.json.123.tmp") << "x";
  std::ofstream(state.catalogs_dir / "with blank.json") << "x";
  fs::create_symlink(state.catalogs_dir / "index.json", state.catalogs_dir / "link.json");
  EXPECT_EQ(cache_list(*fake.app, Json::object()).value(),
            Json::array({"Z.json", "index.json", "snapshot-a.json", "user-state.json"}));
}

TEST_F(CacheTest, FailedRenameKeepsTheOldFile) {
  ASSERT_TRUE(write("index.json", "old"));
  // A folder in the way of a second name makes the rename fail after the temporary file was written.
  fs::create_directories(state.catalogs_dir / "taken.json" / "inside");
  const auto failed = write("taken.json", "new");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().get<std::string>().starts_with("Could not save taken.json: ")) << failed.error();
  // The failed write leaves no temporary file behind; the only taken.json is the folder that was
  // in the way.
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"index.json", "taken.json"}));
  EXPECT_TRUE(fs::is_directory(state.catalogs_dir / "taken.json" / "inside"));
  // Other entries are untouched by a failed write.
  EXPECT_EQ(cache_read(*fake.app, Json{{"name", "index.json"}}).value(), "old");
}

TEST_F(CacheTest, FolderThatCannotBeMade) {
  fs::create_directories(state.catalogs_dir.parent_path());
  // A regular file at the cache folder's path makes creating the folder fail, and listing fails on
  // the same path; each reports with its own prefix.
  std::ofstream(state.catalogs_dir) << "a file in the way";
  EXPECT_TRUE(write("index.json", "x").error().get<std::string>().starts_with("Could not create cache: "));
  EXPECT_TRUE(
      cache_list(*fake.app, Json::object()).error().get<std::string>().starts_with("Could not list cache: "));
}

}  // namespace
}  // namespace kivo::commands
