/*
 * Implements the file primitives over whichever FileSystem is installed. A process-wide pointer
 * lets a FileSystemOverride swap in a replacement and restore the previous one when it goes, and
 * each helper looks up file_system() when called, while AtomicReplacement captures it once at
 * start. write_all and read_regular_file loop over partial transfers. AtomicReplacement is used as
 * start, then any number of appends, then commit; its destructor removes the temporary unless
 * commit succeeded or the object was moved from.
 */
#include "platform/files.h"

#include <algorithm>
#include <array>

namespace kivo::platform {
namespace {

// Null means no override is in force, so file_system() falls back to system_file_system().
FileSystem* installed = nullptr;

std::error_code create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error;
}

// 8 << 20 = 8,388,608 bytes, the boundary at which append syncs.
constexpr std::size_t kSyncedPiece = std::size_t{8} << 20;

}  // namespace

FileSystem& file_system() { return installed ? *installed : system_file_system(); }

// std::exchange installs the replacement and keeps the pointer it displaced, so nested overrides
// unwind correctly when destroyed in reverse order.
FileSystemOverride::FileSystemOverride(FileSystem& replacement)
    : previous_(std::exchange(installed, &replacement)) {}

FileSystemOverride::~FileSystemOverride() { installed = previous_; }

std::error_code write_all(const FileHandle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = file_system().write_some(file, bytes);
    if (!written) return written.error();
    // A write that takes nothing while bytes remain would loop forever, so it counts as an I/O
    // error.
    if (*written == 0) return std::make_error_code(std::errc::io_error);
    // The min guards against a write_some that reports more than it was given.
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  return {};
}

std::expected<std::optional<std::string>, std::error_code> read_regular_file(
    const std::filesystem::path& path, std::size_t max_bytes) {
  FileSystem& system = file_system();
  auto file = system.open_for_reading(path);
  if (!file) {
    // A missing file is no error: the result holds an empty optional.
    if (file.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(file.error());
  }
  std::string contents;
  std::array<char, 65536> buffer;
  for (;;) {
    // One byte past the limit tells a file of exactly the limit from a longer one.
    const std::size_t room = std::min(buffer.size(), max_bytes + 1 - contents.size());
    // With max_bytes 100 and 95 bytes read, room is min(65536, 6) = 6; if all 6 arrive, the size
    // of 101 exceeds the limit and the read fails with file_too_large.
    const auto got = system.read_some(*file, std::span(buffer.data(), room));
    if (!got) return std::unexpected(got.error());
    // End of file; the check after each append has already kept the contents within max_bytes.
    if (*got == 0) return contents;
    contents.append(buffer.data(), *got);
    if (contents.size() > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
}

std::expected<AtomicReplacement, AtomicWriteFailure> AtomicReplacement::start(
    const std::filesystem::path& folder, std::string_view name) {
  using Step = AtomicWriteFailure::Step;
  // The folder is made first so that the temporary can be created inside it; a folder that already
  // exists is no error.
  if (const auto error = create_folder(folder))
    return std::unexpected(AtomicWriteFailure{Step::CreateFolder, error});
  FileSystem& system = file_system();
  const auto random = system.secure_random();
  if (!random) return std::unexpected(AtomicWriteFailure{Step::Write, random.error()});
  // For name "settings.json" and random 42 this gives ".settings.json.42.tmp", the shape
  // is_atomic_write_temporary recognises; each start draws a fresh number.
  auto temporary = folder / ("." + std::string(name) + "." + std::to_string(*random) + ".tmp");
  auto file = system.create_for_writing(temporary);
  if (!file) return std::unexpected(AtomicWriteFailure{Step::Write, file.error()});
  // The FileSystem in force now is kept, so append and commit use it even if an override ends
  // meanwhile.
  return AtomicReplacement(system, std::move(*file), std::move(temporary), folder / std::string(name));
}

AtomicReplacement::AtomicReplacement(FileSystem& system, FileHandle file, std::filesystem::path temporary,
                                     std::filesystem::path target)
    : system_(&system),
      file_(std::move(file)),
      temporary_(std::move(temporary)),
      target_(std::move(target)) {}

AtomicReplacement::AtomicReplacement(AtomicReplacement&& other) noexcept
    : system_(other.system_),
      file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      written_(other.written_),
      in_place_(std::exchange(other.in_place_, true)) {}

AtomicReplacement::~AtomicReplacement() {
  if (in_place_) return;
  // The handle is closed before the temporary is removed.
  file_ = FileHandle();
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
}

std::expected<void, AtomicWriteFailure> AtomicReplacement::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Each piece ends at the next 8 MiB boundary: with 5 MiB written and 10 MiB given, the first
    // piece is 3 MiB, which reaches 8 MiB and triggers a sync, and the next piece is the remaining
    // 7 MiB.
    const auto piece = bytes.substr(0, kSyncedPiece - written_ % kSyncedPiece);
    auto error = write_all(file_, piece);
    written_ += piece.size();
    bytes.remove_prefix(piece.size());
    if (!error && written_ % kSyncedPiece == 0) error = system_->sync(file_);
    if (error) return std::unexpected(AtomicWriteFailure{AtomicWriteFailure::Step::Write, error});
  }
  return {};
}

std::expected<void, AtomicWriteFailure> AtomicReplacement::commit() {
  // Sync, then close so that a failing close is seen, then rename, so that the target only ever
  // names fully synced contents; on any failure in_place_ stays false and the destructor removes
  // the temporary.
  auto error = system_->sync(file_);
  if (!error) error = file_.close();
  if (!error) error = system_->rename(temporary_, target_);
  if (error) return std::unexpected(AtomicWriteFailure{AtomicWriteFailure::Step::Write, error});
  in_place_ = true;
  return {};
}

std::expected<void, AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& folder,
                                                                std::string_view name,
                                                                std::string_view bytes) {
  auto replacement = AtomicReplacement::start(folder, name);
  if (!replacement) return std::unexpected(replacement.error());
  // On failure the replacement goes out of scope uncommitted, which removes its temporary.
  if (auto appended = replacement->append(bytes); !appended) return appended;
  return replacement->commit();
}

bool is_atomic_write_temporary(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!file_name.starts_with('.') || !file_name.ends_with(kSuffix)) return false;
  const auto stem = file_name.substr(1, file_name.size() - 1 - kSuffix.size());
  const auto dot = stem.rfind('.');
  // A dot at position 0 means an empty name: "..5.tmp" has stem ".5" and is rejected. Twenty
  // digits is the length of the largest 64-bit number.
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto number = stem.substr(dot + 1);
  return !number.empty() && number.size() <= 20 &&
         std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kivo::platform
