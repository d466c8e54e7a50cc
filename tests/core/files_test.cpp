#include "core/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fake_platform.h"

namespace kivo::files {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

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
  ASSERT_TRUE(write_atomically(folder, "index.json", std::string("new\0bytes", 9)).has_value());
  EXPECT_EQ(read_all(folder / "index.json"), std::string("new\0bytes", 9));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary left
}

TEST(AtomicWrite, RefusesBadNamesBeforeTouchingTheDisk) {
  fakes::TempDir temp;
  const auto folder = temp.path() / "never";
  EXPECT_EQ(write_atomically(folder, "../x", "data").error(), "Invalid cache entry name: ../x");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryAndNamesTheEntry) {
  fakes::TempDir temp;
  std::filesystem::create_directories(temp.path() / "settings.json" / "inside");  // cannot be replaced
  const auto written = write_atomically(temp.path(), "settings.json", "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Could not save settings.json: ")) << written.error();
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "settings.json" / "inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST(AtomicWrite, UncreatableFolder) {
  fakes::TempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  const auto written = write_atomically(temp.path() / "file" / "sub", "settings.json", "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Could not create cache: ")) << written.error();
}

TEST(ReadFileInDir, TextMissingAndFailures) {
  fakes::TempDir temp;
  std::ofstream(temp.path() / "good.json") << "caf\xC3\xA9";
  std::ofstream(temp.path() / "bad.json") << "caf\xC3";
  std::filesystem::create_directory(temp.path() / "folder.json");

  EXPECT_EQ(read_file_in_dir(temp.path(), "good.json").value(), "caf\xC3\xA9");
  EXPECT_EQ(read_file_in_dir(temp.path(), "missing.json").value(), std::nullopt);
  EXPECT_EQ(read_file_in_dir(temp.path(), "bad.json").error(),
            "Could not read bad.json: stream did not contain valid UTF-8");
  EXPECT_TRUE(
      read_file_in_dir(temp.path(), "folder.json").error().starts_with("Could not read folder.json: "));
  EXPECT_EQ(read_file_in_dir(temp.path(), ".hidden").error(), "Invalid cache entry name: .hidden");
}

}  // namespace
}  // namespace kivo::files
