// Document download benchmark: a 64 MiB document fetched through open_document from the loopback
// fake service in 4 MiB ranges, saved (and synced) as they arrive, verified, then put in place
// atomically: the disk is part of the figure. Prints the median of several runs.
// Goal: at least 200 MB/s end to end.
// Usage: kivo_documents_bench [runs]     (default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/digest.h"
#include "core/state.h"
#include "fake_service/fake_service.h"
#include "fakes/fake_platform.h"
#include "random_bytes.h"
#include "service/api.h"
#include "service/download.h"

namespace {

using namespace kivo;

// Counted in bytes, while the rate below divides by 1e6, so one run moves 67,108,864 bytes, about
// 67.1 MB.
constexpr std::size_t kDocumentBytes = 64 * 1024 * 1024;
constexpr const char* kTarget = "/desktop/v1/catalogs/bench/documents/doc-64";

// Splits the document into one 206 answer per range of documents::kRangeBytes bytes, the last one
// shorter when the size is not a multiple of it; the end is inclusive, so a range starting at 0
// ends at kRangeBytes - 1 and the substring takes end - start + 1 bytes.
std::vector<testing::ScriptedAnswer> parts_of(const std::string& document) {
  std::vector<testing::ScriptedAnswer> parts;
  for (std::size_t start = 0; start < document.size(); start += documents::kRangeBytes) {
    const std::size_t end = std::min<std::size_t>(start + documents::kRangeBytes, document.size()) - 1;
    auto answer = testing::reply(206, document.substr(start, end - start + 1));
    // Content-Range reads "bytes start-end/total", with the whole document's size as the total in
    // every part.
    answer.headers = {{"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                            std::to_string(document.size())}};
    parts.push_back(std::move(answer));
  }
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max keeps at least one run, so the median
  // below always has a sample.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The fake service listens on loopback, so these keep any proxy set in the environment out of
  // the path.
  setenv("no_proxy", "127.0.0.1", 1);
  setenv("NO_PROXY", "127.0.0.1", 1);

  testing::FakeService service;
  fakes::FakeApp fake;
  AppState& state = fake.manage_state();
  api::ClientOptions options;
  options.base_address = service.base_address();
  options.ca_file = service.ca_file();
  state.http = api::HttpClient::create(options).value();
  state.credentials.set(credentials::Credentials{"dev-1", "bench-token", "uid-1", "a@example.test"});

  // The bytes are the same on every run and do not compress, so the figures stay comparable
  // between runs.
  const std::string document = bench::random_bytes(kDocumentBytes);
  const auto parts = parts_of(document);
  // The expected digest goes with the request, so each run's timing includes verifying the whole
  // document.
  const commands::Json args{{"catalogId", "bench"},
                            {"documentId", "doc-64"},
                            {"fileName", "bench.pdf"},
                            {"sha256", digest::sha256_hex(document)}};
  const auto saved = state.documents_dir / "bench" / "doc-64" / "bench.pdf";

  std::vector<double> rates;
  for (int run = 0; run < runs; ++run) {
    // Each run starts without the saved file of the run before it.
    std::filesystem::remove(saved);
    // The ranged answers are scripted anew before every run, in the order the ranges are asked
    // for.
    service.script_sequence("GET", kTarget, parts);
    const auto started = std::chrono::steady_clock::now();
    const auto result = commands::open_document(*fake.app, args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!result) {
      std::fprintf(stderr, "run %d failed: %s\n", run + 1, result.error().dump().c_str());
      return 1;
    }
    // Decimal megabytes per second: 67,108,864 bytes in 0.30 s gives about 224 MB/s.
    rates.push_back(static_cast<double>(kDocumentBytes) / 1e6 / took.count());
    std::printf("run %d: %.3f s, %.0f MB/s\n", run + 1, took.count(), rates.back());
  }
  std::ranges::sort(rates);
  // The middle of the sorted rates: index 3 of 7 runs; with an even count the upper of the two
  // middle values.
  std::printf("median: %.0f MB/s over %d runs (goal: at least 200 MB/s)\n", rates[rates.size() / 2], runs);
  return 0;
}
