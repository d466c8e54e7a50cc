/*
 * Tests the file logger: which levels and targets pass its filter, how a line is formatted, that
 * kept lines go to both the log file and standard error, and how rotate_and_open_log creates the
 * folder and rotates the file. Filesystem cases run inside a fresh fakes::TempDir.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fake_platform.h"

namespace kivo::log {
namespace {

// Reads the whole file as bytes, so the exact on-disk contents, newlines included, can be
// compared.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

void write_size(const std::filesystem::path& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(Logger, Filter) {
  EXPECT_TRUE(file_logger_enabled(Level::Info, kInsert));
  EXPECT_TRUE(file_logger_enabled(Level::Error, "kivo"));
  EXPECT_TRUE(file_logger_enabled(Level::Warn, "kivo_lib::updates"));
  EXPECT_FALSE(file_logger_enabled(Level::Debug, kInsert));
  EXPECT_FALSE(file_logger_enabled(Level::Trace, kLib));
  EXPECT_FALSE(file_logger_enabled(Level::Error, "hyper::client"));
  // Target matching is exact and case-sensitive: a prefix of "kivo" and a differently cased "Kivo"
  // are refused even at Error, while "kivo_lib::updates" passes.
  EXPECT_FALSE(file_logger_enabled(Level::Error, "kiv"));
  EXPECT_FALSE(file_logger_enabled(Level::Error, "Kivo"));
  EXPECT_TRUE(file_logger_enabled(Level::Warn, kPage));
  EXPECT_FALSE(file_logger_enabled(Level::Debug, kPage));
  EXPECT_FALSE(file_logger_enabled(Level::Error, "pages"));
}

TEST(Logger, LineFormat) {
  EXPECT_EQ(format_line(Level::Info, "desktop app started (v0.1.1)"),
            "[INFO] desktop app started (v0.1.1)\n");
  EXPECT_EQ(format_line(Level::Warn, "w"), "[WARN] w\n");
  EXPECT_EQ(format_line(Level::Error, ""), "[ERROR] \n");
  // Each invalid run, the lone 0xFF and the torn two bytes at the end, becomes one three-byte
  // replacement sequence before the newline is added.
  EXPECT_EQ(format_line(Level::Info,
                        "a\xFF"
                        "b\xE2\x82"),
            "[INFO] a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\n");
}

TEST(Logger, WritesKeptLinesToFileAndStandardError) {
  fakes::TempDir temp;
  {
    // The block ends the logger's life before the file is read back, so what it wrote has been
    // flushed and closed.
    FileLogger logger(rotate_and_open_log(temp.path()));
    testing::internal::CaptureStderr();
    logger.log(Level::Info, kInsert, "kept");
    logger.log(Level::Debug, kInsert, "too detailed");
    // A target outside the filter is dropped even at Error.
    logger.log(Level::Error, "library", "not ours");
    logger.log(Level::Warn, kLib, "second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INFO] kept\n[WARN] second\n");
  }
  EXPECT_EQ(read_all(temp.path() / "kivo.log"), "[INFO] kept\n[WARN] second\n");
}

TEST(Logger, AppendsAndRotatesOnlyAboveOneMebibyte) {
  fakes::TempDir temp;
  const auto log = temp.path() / "kivo.log";
  const auto old = temp.path() / "kivo.old.log";

  write_size(log, 1'048'576);
  FileLogger(rotate_and_open_log(temp.path())).log(Level::Info, kLib, "more");
  // "[INFO] more\n" is 7 + 4 + 1 = 12 bytes; a file of exactly 1,048,576 bytes is appended to, not
  // rotated.
  EXPECT_EQ(std::filesystem::file_size(log), 1'048'576u + 12);
  EXPECT_FALSE(std::filesystem::exists(old));

  // One byte over the limit rotates: the full file replaces the existing 3-byte old log, a new log
  // holds only the fresh line, and exactly two entries remain.
  write_size(log, 1'048'577);
  write_size(old, 3);
  FileLogger(rotate_and_open_log(temp.path())).log(Level::Info, kLib, "fresh");
  EXPECT_EQ(read_all(log), "[INFO] fresh\n");
  EXPECT_EQ(std::filesystem::file_size(old), 1'048'577u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 2);
}

TEST(Logger, CreatesTheFolderAndWithoutAFileWritesStandardErrorOnly) {
  fakes::TempDir temp;
  EXPECT_TRUE(rotate_and_open_log(temp.path() / "a" / "logs").has_value());
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "a" / "logs" / "kivo.log"));

  std::filesystem::create_directories(temp.path() / "blocked" / "kivo.log");  // a folder cannot be opened
  auto file = rotate_and_open_log(temp.path() / "blocked");
  // When kivo.log cannot be opened the call returns no file rather than failing outright, and the
  // logger built from it still writes to standard error.
  EXPECT_FALSE(file.has_value());
  FileLogger logger(std::move(file));
  testing::internal::CaptureStderr();
  logger.log(Level::Warn, kLib, "still heard");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WARN] still heard\n");
}

}  // namespace
}  // namespace kivo::log
