// Fetching one document from the service: ranged requests of at most 4 MiB, a few immediate retries
// on transient failures, the answers' ranges and ETags checked, each part handed on to be saved as
// it arrives, and the whole file's digest verified.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "service/api.h"

namespace kivo::documents {

inline constexpr std::uint64_t kRangeBytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t kMaxDocumentBytes = 64 * 1024 * 1024;
inline constexpr int kAttemptsPerRange = 3;

class DownloadError {
 public:
  enum class Kind { Api, NoAccess, Gone, Changed, Status, Mismatch, Integrity, Save };

  static DownloadError api(api::ApiError error) { return DownloadError(Kind::Api, std::move(error)); }
  static DownloadError no_access() { return DownloadError(Kind::NoAccess, {}); }
  static DownloadError gone() { return DownloadError(Kind::Gone, {}); }
  static DownloadError changed() { return DownloadError(Kind::Changed, {}); }
  static DownloadError mismatch() { return DownloadError(Kind::Mismatch, {}); }
  static DownloadError integrity() { return DownloadError(Kind::Integrity, {}); }
  static DownloadError status(std::uint16_t status) { return DownloadError(Kind::Status, status); }
  // The save's own sentence.
  static DownloadError save(std::string text) { return DownloadError(Kind::Save, std::move(text)); }

  Kind kind() const { return kind_; }
  // The sentence the page shows.
  std::string text() const;
  // Transport failures and the service's passing troubles are worth another attempt at once.
  bool transient() const;

 private:
  DownloadError(Kind kind, std::variant<std::monostate, api::ApiError, std::uint16_t, std::string> detail)
      : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::variant<std::monostate, api::ApiError, std::uint16_t, std::string> detail_;
};

struct ContentRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  std::uint64_t total = 0;
};

// "bytes=" offset "-" offset + 4 MiB - 1: never clamped to a known total.
std::string range_text(std::uint64_t offset);
// A strict "bytes START-END/TOTAL": none for anything else, "*" totals and capital units included.
std::optional<ContentRange> parse_content_range(std::string_view value);
// Whether an ETag header value names another content than `expected_digest` (lower case). Values
// with other bytes than visible ASCII and tabs are not judged.
bool etag_contradicts(std::string_view value, std::string_view expected_digest);

// Takes the parts of a document in order, on a thread of the download's own, while the next ones
// arrive: before the whole is verified. A failure ends the download with its sentence.
using PartSaver = std::function<std::expected<void, std::string>(std::string_view part)>;

// Downloads the document into `save`; succeeds once every part went there and the whole's digest is
// `expected_sha256`, compared without regard to ASCII case. On failure the parts saved are not the
// document: the caller drops them.
std::expected<void, DownloadError> download_document(const api::HttpClient& client, const std::string& path,
                                                     const std::string& token,
                                                     std::string_view expected_sha256, const PartSaver& save);

}  // namespace kivo::documents
