/*
 * Tests the file helpers behind cache and settings storage: entry-name rules, atomic writes
 * through a temporary file and a rename, bounded reads of small UTF-8 files, opening the log file,
 * and removal of temporaries left by killed writes. A FaultyFileSystem in scope injects short
 * writes or sync and rename errors into the writes, and TempDir gives each test its own folder.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/log.h"
#include "fakes/fake_files.h"
#include "fakes/fake_platform.h"

namespace kivo::files {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The accepted names here use only ASCII letters, digits, dot, dash and underscore, up to 160
// bytes; a leading dot, a slash, backslash, colon, space, non-ASCII byte or NUL, or a 161st byte,
// makes a name invalid.
TEST(EntryName, Rule) {
  for (const std::string& name : std::vector<std::string>{"index.json", "user-state.json", "settings.json",
                                                          "a", "A_b-c.1", std::string(160, 'x')}) {
    EXPECT_TRUE(valid_entry_name(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", ".hidden", "..", "a/b", "a\\b", "c:x", "a b", "\xC3\xA9.json",
                                std::string(161, 'x'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(valid_entry_name(name)) << name;
  }
  EXPECT_EQ(entry_path("/tmp", "a/b").error(), "Invalid cache entry name: a/b");
  EXPECT_EQ(*entry_path("/tmp/x", "index.json"), std::filesystem::path("/tmp/x/index.json"));
}

TEST(AtomicWrite, CreatesFoldersAndReplaces) {
  fakes::TempDir temp;
  const auto folder = temp.path() / "a" / "b";
  ASSERT_TRUE(write_atomically(folder, "index.json", "old").has_value());
  // The NUL byte is written like any other; passing the length 9 keeps it in the string.
  ASSERT_TRUE(write_atomically(folder, "index.json", std::string("new\0bytes", 9)).has_value());
  EXPECT_EQ(read_all(folder / "index.json"), std::string("new\0bytes", 9));
  // A single entry shows that the temporary was renamed into place and not left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary left
}

TEST(AtomicWrite, RefusesBadNamesBeforeTouchingTheDisk) {
  fakes::TempDir temp;
  const auto folder = temp.path() / "never";
  // The name is checked before the folder would be created.
  EXPECT_EQ(write_atomically(folder, "../x", "data").error(), "Invalid cache entry name: ../x");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryAndNamesTheEntry) {
  fakes::TempDir temp;
  // A non-empty folder under the target name makes the rename fail.
  std::filesystem::create_directories(temp.path() / "settings.json" / "inside");  // cannot be replaced
  const auto written = write_atomically(temp.path(), "settings.json", "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Could not save settings.json: ")) << written.error();
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "settings.json" / "inside"));
  // Only that folder remains, so the temporary was removed after the failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST(AtomicWrite, UncreatableFolder) {
  fakes::TempDir temp;
  // A file in the path means the folder cannot be created, and the error uses the cache sentence
  // even for settings.
  std::ofstream(temp.path() / "file") << "x";
  const auto written = write_atomically(temp.path() / "file" / "sub", "settings.json", "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Could not create cache: ")) << written.error();
}

TEST(ReadFileInDir, TextMissingAndFailures) {
  fakes::TempDir temp;
  std::ofstream(temp.path() / "good.json") << "caf\xC3\xA9";
  // bad.json ends in the middle of a character, so reading it fails UTF-8 validation.
  std::ofstream(temp.path() / "bad.json") << "caf\xC3";
  std::filesystem::create_directory(temp.path() / "folder.json");

  EXPECT_EQ(read_file_in_dir(temp.path(), "good.json", kSmallFileBytes).value(), "caf\xC3\xA9");
  // A missing file is a success with no contents, not an error.
  EXPECT_EQ(read_file_in_dir(temp.path(), "missing.json", kSmallFileBytes).value(), std::nullopt);
  EXPECT_EQ(read_file_in_dir(temp.path(), "bad.json", kSmallFileBytes).error(),
            "Could not read bad.json: stream did not contain valid UTF-8");
  EXPECT_TRUE(read_file_in_dir(temp.path(), "folder.json", kSmallFileBytes)
                  .error()
                  .starts_with("Could not read folder.json: "));
  // The name rules apply to reads too.
  EXPECT_EQ(read_file_in_dir(temp.path(), ".hidden", kSmallFileBytes).error(),
            "Invalid cache entry name: .hidden");
}

// A pipe or a device in place of a file must neither block nor be read without end; it reads as an
// unreadable file, like a folder or a file over the limit.
TEST(ReadFileInDir, SpecialFilesAndOversizeAreUnreadableAtOnce) {
  fakes::TempDir temp;
  // The 100-byte limit is inclusive: limit.json reads and over.json fails. Links are followed, so
  // a link to a pipe fails like the pipe, and a link to a regular file reads.
  ASSERT_EQ(::mkfifo((temp.path() / "pipe.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", temp.path() / "zero.json");
  std::filesystem::create_symlink("pipe.json", temp.path() / "link-to-pipe.json");
  std::ofstream(temp.path() / "limit.json") << std::string(100, 'x');
  std::ofstream(temp.path() / "over.json") << std::string(101, 'x');
  std::filesystem::create_symlink("limit.json", temp.path() / "link.json");

  for (const char* name : {"pipe.json", "zero.json", "link-to-pipe.json", "over.json"}) {
    const auto read = read_file_in_dir(temp.path(), name, 100);
    ASSERT_FALSE(read.has_value()) << name;
    EXPECT_TRUE(read.error().starts_with("Could not read " + std::string(name) + ": ")) << read.error();
  }
  EXPECT_EQ(read_file_in_dir(temp.path(), "limit.json", 100).value(), std::string(100, 'x'));
  EXPECT_EQ(read_file_in_dir(temp.path(), "link.json", 100).value(), std::string(100, 'x'));
  // read_bytes reports the oversize case as file_too_large.
  EXPECT_EQ(read_bytes(temp.path() / "over.json", 100).error(), std::errc::file_too_large);
}

TEST(LogFile, APipeOrDeviceIsNoLogFile) {
  fakes::TempDir temp;
  // A pipe in the log's place is refused rather than opened, and so is a link to a device; once it
  // is removed, a regular log opens.
  ASSERT_EQ(::mkfifo((temp.path() / "kivo.log").c_str(), 0600), 0);
  EXPECT_FALSE(log::rotate_and_open_log(temp.path()).has_value());
  std::filesystem::remove(temp.path() / "kivo.log");
  std::filesystem::create_symlink("/dev/null", temp.path() / "kivo.log");
  EXPECT_FALSE(log::rotate_and_open_log(temp.path()).has_value());
  std::filesystem::remove(temp.path() / "kivo.log");
  EXPECT_TRUE(log::rotate_and_open_log(temp.path()).has_value());
}

TEST(AtomicWrite, ShortWritesStillWriteEveryByte) {
  fakes::TempDir temp;
  fakes::FaultyFileSystem faults;
  // Each write call takes at most 7 bytes, so the writer must keep writing the rest.
  faults.max_write_chunk = 7;
  const std::string bytes(1000, 'b');
  ASSERT_TRUE(write_atomically(temp.path(), "index.json", bytes).has_value());
  EXPECT_EQ(read_all(temp.path() / "index.json"), bytes);
  // 1000 bytes at 7 per call need at least 143 calls; the check uses the lower bound 1000 / 7 =
  // 142.
  EXPECT_GE(faults.write_calls, 1000u / 7);
}

TEST(AtomicWrite, FailedSyncOrRenameKeepsTheOldFileAndLeavesNoTemporary) {
  for (const bool failing_sync : {true, false}) {
    fakes::TempDir temp;
    ASSERT_TRUE(write_atomically(temp.path(), "settings.json", "old").has_value());
    // Each pass fails one step with "no space on device", first the sync, then the rename.
    fakes::FaultyFileSystem faults;
    (failing_sync ? faults.sync_error : faults.rename_error) = std::errc::no_space_on_device;
    const auto written = write_atomically(temp.path(), "settings.json", "new");
    ASSERT_FALSE(written.has_value());
    // The error is the system message followed by the errno number.
    EXPECT_EQ(written.error(), "Could not save settings.json: " +
                                   std::make_error_code(std::errc::no_space_on_device).message() +
                                   " (os error " + std::to_string(ENOSPC) + ")");
    // The old contents survive the failed replacement.
    EXPECT_EQ(read_all(temp.path() / "settings.json"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
  }
}

TEST(AtomicWrite, TemporaryNames) {
  // As these cases show, a temporary name is a dot, the entry name, a dot, 1 to 20 decimal digits
  // and ".tmp"; 18446744073709551615 has 20 digits, and the 21-digit number is refused.
  for (const char* name :
       {".index.json.1234567890.tmp", ".settings.json.18446744073709551615.tmp", ".a.0.tmp"}) {
    EXPECT_TRUE(platform::is_atomic_write_temporary(name)) << name;
  }
  for (const char* name : {"index.json", ".hidden.tmp", "..1.tmp", ".a.1x.tmp", ".a..tmp", "a.1.tmp",
                           ".a.1.tm", ".a.123456789012345678901.tmp"}) {
    EXPECT_FALSE(platform::is_atomic_write_temporary(name)) << name;
  }
}

// Leftovers of killed writes go at the next start; a young one may belong to a write under way.
TEST(StaleTemporaries, OnlyOldTemporariesOfOurWritesGo) {
  fakes::TempDir temp;
  const auto root = temp.path();
  const auto deep = root / "cat" / "doc";
  std::filesystem::create_directories(deep);
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const auto make = [&](const std::filesystem::path& path, bool old) {
    std::ofstream(path) << "x";
    if (old) std::filesystem::last_write_time(path, old_time);
  };
  make(root / ".index.json.1.tmp", true);
  make(root / ".index.json.2.tmp", false);
  make(root / "index.json", true);
  make(root / ".notes.tmp", true);
  make(deep / ".plan.pdf.3.tmp", true);
  make(root / "cat" / ".too-deep-for-0.4.tmp", true);

  // Depth 0 looks only at the folder given, so the old temporary directly in cat goes and the one
  // in cat/doc stays.
  remove_stale_temporaries(root / "cat", std::chrono::minutes(5), 0);
  EXPECT_FALSE(std::filesystem::exists(root / "cat" / ".too-deep-for-0.4.tmp"));
  EXPECT_TRUE(std::filesystem::exists(deep / ".plan.pdf.3.tmp"));  // below the depth asked for

  // Depth 2 reaches cat/doc. Only temporaries older than five minutes and named like those of
  // atomic writes are removed, so the young one, the regular file and .notes.tmp stay.
  remove_stale_temporaries(root, std::chrono::minutes(5), 2);
  EXPECT_FALSE(std::filesystem::exists(root / ".index.json.1.tmp"));
  EXPECT_FALSE(std::filesystem::exists(deep / ".plan.pdf.3.tmp"));
  EXPECT_TRUE(std::filesystem::exists(root / ".index.json.2.tmp"));
  EXPECT_TRUE(std::filesystem::exists(root / "index.json"));
  EXPECT_TRUE(std::filesystem::exists(root / ".notes.tmp"));
  remove_stale_temporaries(root / "missing", std::chrono::minutes(5), 2);  // nothing to do, no failure
}

}  // namespace
}  // namespace kivo::files
