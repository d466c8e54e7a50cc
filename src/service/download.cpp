#include "service/download.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "core/digest.h"
#include "core/text.h"
#include "platform/memory.h"

namespace kivo::documents {

std::string DownloadError::text() const {
  switch (kind_) {
    case Kind::Api:
      return std::get<api::ApiError>(detail_).text();
    case Kind::NoAccess:
      return "You no longer have access to this document.";
    case Kind::Gone:
      return "This document is no longer available.";
    case Kind::Changed:
      return "This document was just updated. Wait a moment for Kivo to sync, then open it again.";
    case Kind::Status:
      return "The document could not be downloaded (" + std::to_string(std::get<std::uint16_t>(detail_)) +
             ").";
    case Kind::Mismatch:
      return "The document could not be downloaded: the server's answer didn't fit together.";
    case Kind::Integrity:
      return "The downloaded document failed its integrity check.";
    case Kind::Save:
      return std::get<std::string>(detail_);
  }
  return {};
}

bool DownloadError::transient() const {
  if (kind_ == Kind::Api) return std::get<api::ApiError>(detail_).kind() == api::ApiError::Kind::Network;
  if (kind_ != Kind::Status) return false;
  const auto status = std::get<std::uint16_t>(detail_);
  return status == 500 || status == 502 || status == 503 || status == 504;
}

std::string range_text(std::uint64_t offset) {
  return "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + kRangeBytes - 1);
}

namespace {

bool readable_header_text(std::string_view value) {
  return std::ranges::all_of(value, [](unsigned char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; });
}

std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!readable_header_text(value) || !value.starts_with(kUnit)) return std::nullopt;
  const std::string_view rest = value.substr(kUnit.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = rest.substr(0, slash);
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto start = decimal(range.substr(0, dash));
  const auto end = decimal(range.substr(dash + 1));
  const auto total = decimal(rest.substr(slash + 1));
  if (!start || !end || !total) return std::nullopt;
  return ContentRange{*start, *end, *total};
}

bool etag_contradicts(std::string_view value, std::string_view expected_digest) {
  if (!readable_header_text(value)) return false;
  value = text::trim_spaces_and_tabs(value);
  if (value.starts_with("W/")) value.remove_prefix(2);
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return text::ascii_lowercase(value) != expected_digest;
}

namespace {

// Room for the whole document, backed by huge pages where the system offers them: faulting in a
// large buffer page by page costs more than receiving it.
void reserve_large(std::string& bytes, std::uint64_t size) {
  bytes.reserve(size);
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  const auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.capacity();
  if (end > begin + kHugePage) {
    platform::prefer_huge_pages(reinterpret_cast<void*>(begin), (end - begin) & ~(kHugePage - 1));
  }
}

// What one download has so far.
struct Progress {
  std::string bytes;         // received in order, the current answer's included
  std::uint64_t offset = 0;  // the bytes taken from earlier answers
  std::optional<std::uint64_t> total;
  std::string expected_digest;  // lower case

  // A standard server refuses any range of an empty file with 416.
  bool empty_document_expected() const { return offset == 0 && expected_digest == digest::sha256_hex({}); }
};

// One request for the range at the offset, its body appended to the bytes; statuses that end the
// download are errors, and an attempt that fails leaves no bytes behind.
std::expected<api::ByteResponse, DownloadError> request_range(const api::HttpClient& client,
                                                              const std::string& path,
                                                              const std::string& token, Progress& progress) {
  const api::ByteRequest request{
      .path = path,
      .token = token,
      // A compressed answer would make Content-Range count other bytes than the body's.
      .headers = {"Range: " + range_text(progress.offset), "Accept-Encoding: identity"},
      // Nothing past a known total can fit, and the buffer sized to it must not move: the parts
      // already taken are being digested where they lie.
      .byte_limit = static_cast<std::size_t>(progress.total.value_or(kMaxDocumentBytes) - progress.offset),
      .append_to = &progress.bytes,
  };
  const auto answer = api::fetch_bytes(client, request);
  const auto failed = [&progress](DownloadError error) -> std::expected<api::ByteResponse, DownloadError> {
    progress.bytes.resize(progress.offset);
    return std::unexpected(std::move(error));
  };
  if (!answer) return failed(DownloadError::api(answer.error()));
  const auto status = answer->status;
  if (status == 401 || status == 403) return failed(DownloadError::no_access());
  if (status == 404) return failed(DownloadError::gone());
  if (status == 416 && progress.empty_document_expected()) return *answer;
  if (status != 200 && status != 206) return failed(DownloadError::status(status));
  return *answer;
}

std::expected<api::ByteResponse, DownloadError> request_with_retries(const api::HttpClient& client,
                                                                     const std::string& path,
                                                                     const std::string& token,
                                                                     Progress& progress) {
  for (int attempt = 1;; ++attempt) {
    auto answer = request_range(client, path, token, progress);
    if (answer || attempt == kAttemptsPerRange || !answer.error().transient()) return answer;
  }
}

std::expected<void, DownloadError> take_part(Progress& progress, const api::ByteResponse& answer) {
  const auto content_range = answer.header("content-range");
  const auto range = content_range ? parse_content_range(*content_range) : std::nullopt;
  const std::uint64_t received = progress.bytes.size() - progress.offset;
  const bool fits = range && range->total <= kMaxDocumentBytes && range->end < range->total &&
                    range->start <= range->end && range->start == progress.offset &&
                    (!progress.total || *progress.total == range->total) &&
                    received == range->end - range->start + 1;
  if (!fits) return std::unexpected(DownloadError::mismatch());
  if (!progress.total) reserve_large(progress.bytes, range->total);
  progress.offset += received;
  progress.total = range->total;
  return {};
}

std::expected<void, DownloadError> take_answer(Progress& progress, const api::ByteResponse& answer) {
  if (const auto etag = answer.header("etag"); etag && etag_contradicts(*etag, progress.expected_digest)) {
    return std::unexpected(DownloadError::changed());
  }
  if (answer.over_limit) return std::unexpected(DownloadError::mismatch());
  switch (answer.status) {
    case 200:
      if (progress.offset != 0) return std::unexpected(DownloadError::mismatch());
      progress.offset = progress.bytes.size();
      progress.total = progress.offset;
      return {};
    case 206:
      return take_part(progress, answer);
    default:  // the 416 of an empty document
      progress.total = 0;
      return {};
  }
}

// Work on each part taken, on a thread of its own while the next parts arrive, so that it does not
// wait until the last one. What is handed over stays where it is, unchanged, until the work is
// finished or dropped; once the work has failed, it does nothing more.
class PartWorker {
 public:
  using Work = std::function<std::expected<void, std::string>(std::string_view taken, std::span<char> ahead)>;

  explicit PartWorker(Work work) : work_(std::move(work)) {}
  ~PartWorker() { stop(true); }
  PartWorker(const PartWorker&) = delete;
  PartWorker& operator=(const PartWorker&) = delete;

  void add(std::string_view taken, std::span<char> ahead) {
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        take({taken, ahead});  // no thread to spare: done here instead
        return;
      }
    }
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back({taken, ahead});
    }
    wake_.notify_one();
  }

  // The work's failure so far, if any.
  std::optional<std::string> failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

  // Everything added worked on: nothing, or the failure.
  std::expected<void, std::string> finish() {
    stop(false);
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

 private:
  struct Part {
    std::string_view taken;
    std::span<char> ahead;
  };

  void run() {
    for (;;) {
      Part part;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty() || dropped_ || failure_) return;
        part = queue_.front();
        queue_.pop_front();
      }
      take(part);
    }
  }

  void take(const Part& part) {
    if (auto done = work_(part.taken, part.ahead); !done) {
      const std::lock_guard lock(mutex_);
      failure_ = std::move(done.error());
    }
  }

  // Finishing works through what is queued; dropping, on a failed download, leaves it.
  void stop(bool drop) {
    if (!worker_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped_ = drop;
    }
    wake_.notify_one();
    worker_.join();
  }

  Work work_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Part> queue_;
  std::optional<std::string> failure_;
  bool stopping_ = false;
  bool dropped_ = false;
  std::thread worker_;
};

// The buffer the next two parts will fill, once the total is known and the buffer sized to it.
std::span<char> ahead_of_receiver(Progress& progress, std::uint64_t& backed_until) {
  if (!progress.total) return {};
  const std::uint64_t from = std::max(backed_until, progress.offset);
  const std::uint64_t to = std::min(*progress.total, progress.offset + 2 * kRangeBytes);
  if (to <= from) return {};
  backed_until = to;
  return std::span(progress.bytes.data() + from, to - from);
}

}  // namespace

std::expected<void, DownloadError> download_document(const api::HttpClient& client, const std::string& path,
                                                     const std::string& token,
                                                     std::string_view expected_sha256,
                                                     const PartSaver& save) {
  Progress progress;
  progress.expected_digest = text::ascii_lowercase(expected_sha256);
  progress.bytes.reserve(kRangeBytes);
  // The save and the digest each on a thread of their own, the latter also having the memory the
  // receiver fills next backed beforehand: the save waits for the disk as long as the digest
  // computes. Declared after the bytes they read, so that they end before the bytes go.
  digest::Sha256 sha256;
  PartWorker digesting(
      [&sha256](std::string_view taken, std::span<char> ahead) -> std::expected<void, std::string> {
        if (!ahead.empty()) platform::back_now(ahead.data(), ahead.size());
        sha256.add(taken);
        return {};
      });
  PartWorker saving([&save](std::string_view taken, std::span<char>) { return save(taken); });
  std::uint64_t handed_on = 0;
  std::uint64_t backed_until = 0;
  while (!progress.total || progress.offset < *progress.total) {
    const auto answer = request_with_retries(client, path, token, progress);
    if (!answer) return std::unexpected(answer.error());
    if (const auto taken = take_answer(progress, *answer); !taken) return std::unexpected(taken.error());
    if (progress.offset > handed_on) {
      const std::string_view part(progress.bytes.data() + handed_on, progress.offset - handed_on);
      digesting.add(part, ahead_of_receiver(progress, backed_until));
      saving.add(part, {});
      handed_on = progress.offset;
    }
    if (auto failure = saving.failure()) return std::unexpected(DownloadError::save(std::move(*failure)));
  }
  if (const auto saved = saving.finish(); !saved) return std::unexpected(DownloadError::save(saved.error()));
  (void)digesting.finish();
  if (sha256.finish_hex() != progress.expected_digest) return std::unexpected(DownloadError::integrity());
  return {};
}

}  // namespace kivo::documents
