// open_document against the loopback fake service: the cached copy, the ranged download and its
// failures, the save, the mark, the launcher and the opener.
#include <sys/stat.h>

#include <fstream>

#include "core/digest.h"
#include "fake_service/service_app.h"
#include "fakes/fake_files.h"
#include "service/download.h"

namespace kivo::commands {
namespace {

using testing::reply;
using testing::ScriptedAnswer;

// Request path scripted on the fake service; the mark on saved files uses a different path built
// by origin().
constexpr const char* kTarget = "/desktop/v1/catalogs/cat-1/documents/doc-1";
constexpr std::size_t kMiB = 1024 * 1024;

// Bytes from a fixed-seed xorshift, so each run gets the same document and digest, and misplaced
// parts change the content, unlike a repeated pattern.
std::string document_of(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

// A 206 answer carrying bytes start through end inclusive, e.g. part(doc, 0, 4194303) of a
// 10,000,000-byte document gives 4,194,304 bytes and "bytes 0-4194303/10000000".
ScriptedAnswer part(const std::string& document, std::size_t start, std::size_t end) {
  ScriptedAnswer answer = reply(206, document.substr(start, end - start + 1));
  answer.headers = {{"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                          std::to_string(document.size())}};
  return answer;
}

// Appends without replacing, so a part keeps its Content-Range.
ScriptedAnswer with_header(ScriptedAnswer answer, std::string name, std::string value) {
  answer.headers.emplace_back(std::move(name), std::move(value));
  return answer;
}

class OpenDocumentTest : public testing::ServiceAppTest {
 protected:
  // The default file name with blanks and parentheses is accepted, so it checks that such names
  // pass.
  Json args(const std::string& sha256, const std::string& file_name = "Price list (2024).pdf",
            const std::string& catalog = "cat-1", const std::string& document = "doc-1") const {
    return Json{
        {"catalogId", catalog}, {"documentId", document}, {"fileName", file_name}, {"sha256", sha256}};
  }
  CommandResult open(const Json& arguments) { return open_document(app(), arguments); }
  // The sentence of a failed call, or "ok".
  std::string outcome(const Json& arguments) {
    const auto result = open(arguments);
    // A success must carry null; any other value becomes text that no expected outcome equals.
    if (result) return result->is_null() ? "ok" : "not null: " + result->dump();
    return result.error().get<std::string>();
  }
  std::filesystem::path saved(const std::string& file_name = "Price list (2024).pdf") const {
    // Saved files live under documents_dir, then catalog id, document id and file name.
    return state.documents_dir / "cat-1" / "doc-1" / file_name;
  }
  std::optional<std::string> saved_bytes(const std::string& file_name = "Price list (2024).pdf") const {
    std::ifstream in(saved(file_name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> ranges_requested() const {
    std::vector<std::string> ranges;
    for (const auto& request : service.received())
      ranges.push_back(request.header("range").value_or("(none)"));
    return ranges;
  }
  std::string origin() const { return service.base_address() + "/v1/catalogs/cat-1/documents/doc-1"; }
};

TEST_F(OpenDocumentTest, BadReferencesAndNamesTouchNeitherDiskNorNetwork) {
  sign_in();
  const std::string digest = digest::sha256_hex("x");
  for (const std::string& bad : std::vector<std::string>{"", "a/b", "..", "é", std::string(65, 'a'), "a b"}) {
    // Refused ids are empty, have a slash, are "..", are non-ASCII, have 65 characters or have a
    // blank; each fails before any request.
    EXPECT_EQ(outcome(args(digest, "a.pdf", bad, "doc-1")), "Invalid document reference.") << bad;
    EXPECT_EQ(outcome(args(digest, "a.pdf", "cat-1", bad)), "Invalid document reference.") << bad;
  }
  // A path in the file name and a .sh file are both refused by file type.
  EXPECT_EQ(outcome(args(digest, "../../x.pdf")), "This file type can't be opened.");
  EXPECT_EQ(outcome(args(digest, "run.sh")), "This file type can't be opened.");
  EXPECT_TRUE(service.received().empty());
  EXPECT_FALSE(std::filesystem::exists(state.documents_dir));
  EXPECT_TRUE(fake.fake.opener->opened.empty());
  // No refusal hides the launcher.
  EXPECT_TRUE(events_named("launcher:hidden").empty());
}

TEST_F(OpenDocumentTest, AVerifiedCopyOpensWithoutAnyRequestEvenSignedOut) {
  std::filesystem::create_directories(saved().parent_path());
  std::ofstream(saved(), std::ios::binary) << "cached";
  const std::string digest = digest::sha256_hex("cached");

  // The saved copy's digest matches, so it opens with no request even though nobody signed in, and
  // it is still marked and the launcher hidden.
  EXPECT_EQ(outcome(args(digest)), "ok");
  EXPECT_TRUE(service.received().empty());
  EXPECT_EQ(fake.fake.opener->opened, std::vector<std::string>{saved().string()});
  EXPECT_EQ(fake.fake.system->mark_of(saved()), origin());
  EXPECT_EQ(events_named("launcher:hidden").size(), 1u);

  // The copy is compared with the argument as given: another spelling of the digest fetches again.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The uppercase digest doesn't match the saved copy, so a download is tried and, signed out,
  // fails, leaving the old bytes in place.
  EXPECT_EQ(outcome(args(upper)), "Not signed in");
  EXPECT_EQ(saved_bytes(), "cached");
}

TEST_F(OpenDocumentTest, AWholeAnswerIsSavedMarkedAndOpened) {
  sign_in("tok-9");
  const std::string document = document_of(10'000'000);
  service.script("GET", kTarget, reply(200, document));

  EXPECT_EQ(outcome(args(digest::sha256_hex(document))), "ok");
  const auto received = service.received();
  ASSERT_EQ(received.size(), 1u);
  // The first request is ranged to 4,194,304 bytes even before the size is known, and a plain 200
  // with the whole body is accepted in its place.
  EXPECT_EQ(received[0].header("range"), "bytes=0-4194303");
  // Identity encoding keeps the body as raw bytes, so the digest and ranges apply to exactly what
  // arrives.
  EXPECT_EQ(received[0].header("accept-encoding"), "identity");
  EXPECT_EQ(received[0].header("authorization"), "Bearer tok-9");
  EXPECT_EQ(received[0].header("x-kivo-version"), KIVO_VERSION);
  EXPECT_TRUE(saved_bytes() == document);
  struct stat info {};
  ASSERT_EQ(::stat(saved().c_str(), &info), 0);
  // The saved file must have no execute bit for anyone.
  EXPECT_EQ(info.st_mode & 0111, 0u) << "no execute bit";
  EXPECT_EQ(fake.fake.system->mark_of(saved()), origin());
  EXPECT_EQ(fake.fake.opener->opened, std::vector<std::string>{saved().string()});
  EXPECT_EQ(events_named("launcher:hidden").size(), 1u);
}

TEST_F(OpenDocumentTest, ThreePartsAreAskedForInFullRanges) {
  sign_in();
  const std::string document = document_of(10'000'000);
  // 10,000,000 bytes need three 4,194,304-byte ranges; the third asks up to 12,582,911 and the
  // server answers only to 9,999,999.
  service.script_sequence(
      "GET", kTarget,
      {part(document, 0, 4194303), part(document, 4194304, 8388607),
       with_header(part(document, 8388608, 9999999), "ETag", "W/\"" + digest::sha256_hex(document) + "\"")});

  EXPECT_EQ(outcome(args(digest::sha256_hex(document))), "ok");
  EXPECT_EQ(ranges_requested(),
            (std::vector<std::string>{"bytes=0-4194303", "bytes=4194304-8388607", "bytes=8388608-12582911"}));
  EXPECT_TRUE(saved_bytes() == document);
}

TEST_F(OpenDocumentTest, AnswersThatDoNotFitTogetherAreRefused) {
  sign_in();
  const std::string document = document_of(5'000'000);
  const std::string digest = digest::sha256_hex(document);
  // Each second answer follows a correct first part and is wrong in just one way.
  const auto second_with = [&](std::string content_range, std::size_t body_size = 5'000'000 - 4194304) {
    ScriptedAnswer answer = reply(206, document.substr(4194304, body_size));
    if (!content_range.empty()) answer.headers = {{"Content-Range", std::move(content_range)}};
    return answer;
  };
  // More than the rest of the announced total: the buffer, sized to the total, must not grow under
  // the digest of the first part.
  ScriptedAnswer past_total = reply(206, document.substr(4194304) + std::string(1'000'000, 'x'));
  past_total.headers = {{"Content-Range", "bytes 4194304-4999999/5000000"}};
  const std::vector<std::pair<std::string, ScriptedAnswer>> seconds = {
      {"no Content-Range", second_with("")},
      {"capital unit", second_with("Bytes 4194304-4999999/5000000")},
      {"another start", second_with("bytes 4194303-4999998/5000000")},
      {"another total", second_with("bytes 4194304-4999999/5000001")},
      {"unknown total", second_with("bytes 4194304-4999999/*")},
      {"end past total", second_with("bytes 4194304-5000000/5000000")},
      {"start after end", second_with("bytes 4194304-4194303/5000000")},
      {"body shorter", second_with("bytes 4194304-4999999/5000000", 700'000)},
      {"body longer", second_with("bytes 4194304-4899999/5000000")},
      {"body past the total", past_total},
      {"a whole answer after a part", reply(200, document)},
  };
  for (const auto& [label, second] : seconds) {
    service.clear_received();
    service.script_sequence("GET", kTarget, {part(document, 0, 4194303), second});
    EXPECT_EQ(outcome(args(digest)),
              "The document could not be downloaded: the server's answer didn't fit together.")
        << label;
    // A second answer that doesn't fit is not retried.
    EXPECT_EQ(service.received().size(), 2u) << label << ": no retry";
  }
  EXPECT_FALSE(std::filesystem::exists(saved()));
  EXPECT_TRUE(fake.fake.opener->opened.empty());
  EXPECT_TRUE(events_named("launcher:hidden").empty());
}

TEST_F(OpenDocumentTest, AnEtagOfAnotherContentMeansTheDocumentChanged) {
  sign_in();
  const std::string document = "current contents";
  const std::string digest = digest::sha256_hex(document);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The weak prefix and letter case don't matter when the ETag is compared with the digest.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"W/\"" + upper + "\"", "ok"},
      {"\"" + digest + "\"", "ok"},
      {"\"" + digest::sha256_hex("older contents") + "\"",
       "This document was just updated. Wait a moment for Kivo to sync, then open it again."},
      {"\"v7\"", "This document was just updated. Wait a moment for Kivo to sync, then open it again."},
  };
  for (const auto& [etag, expected] : cases) {
    // Removing the copy each round forces a download, since a saved copy would open without a
    // request.
    std::filesystem::remove(saved());
    service.script("GET", kTarget, with_header(reply(200, document), "ETag", etag));
    EXPECT_EQ(outcome(args(digest)), expected) << etag;
  }
}

TEST_F(OpenDocumentTest, TransientFailuresAreRetriedTwiceAtOnce) {
  sign_in();
  const std::string document = document_of(5'000'000);
  const std::string digest = digest::sha256_hex(document);
  ScriptedAnswer dropped = part(document, 4194304, 4999999);
  dropped.drop_connection = true;
  service.script_sequence(
      "GET", kTarget, {part(document, 0, 4194303), reply(503), dropped, part(document, 4194304, 4999999)});
  EXPECT_EQ(outcome(args(digest)), "ok");
  EXPECT_EQ(ranges_requested(), (std::vector<std::string>{"bytes=0-4194303", "bytes=4194304-8388607",
                                                          "bytes=4194304-8388607", "bytes=4194304-8388607"}));
  EXPECT_TRUE(saved_bytes() == document);

  std::filesystem::remove(saved());
  service.clear_received();
  service.script("GET", kTarget, reply(503));
  EXPECT_EQ(outcome(args(digest)), "The document could not be downloaded (503).");
  // A 503 that persists is tried three times in all, and the final sentence carries the status.
  EXPECT_EQ(service.received().size(), 3u);
}

TEST_F(OpenDocumentTest, StatusesThatAreNotRetried) {
  sign_in();
  const std::vector<std::pair<int, std::string>> cases = {
      {401, "You no longer have access to this document."},
      {403, "You no longer have access to this document."},
      {404, "This document is no longer available."},
      {416, "The document could not be downloaded (416)."},
      {501, "The document could not be downloaded (501)."},
      {302, "The document could not be downloaded (302)."},
  };
  for (const auto& [status, sentence] : cases) {
    service.clear_received();
    service.script("GET", kTarget, reply(status));
    EXPECT_EQ(outcome(args(digest::sha256_hex("x"))), sentence) << status;
    EXPECT_EQ(service.received().size(), 1u) << status;
  }
}

TEST_F(OpenDocumentTest, AnEmptyDocumentOpensFromA416) {
  sign_in();
  service.script("GET", kTarget, reply(416));
  // The empty document is saved as an empty file and opened like any other.
  EXPECT_EQ(outcome(args(digest::sha256_hex(""), "empty.txt")), "ok");
  EXPECT_EQ(saved_bytes("empty.txt"), "");
  EXPECT_EQ(fake.fake.opener->opened, std::vector<std::string>{saved("empty.txt").string()});
}

TEST_F(OpenDocumentTest, SixtyFourMiBIsTheLimit) {
  sign_in();
  // 64 MiB is 67,108,864 bytes; the document is one byte longer so both sides of the limit can be
  // cut from it.
  const std::string document = document_of(64 * kMiB + 1);
  const std::string_view exact(document.data(), 64 * kMiB);
  service.script("GET", kTarget, reply(200, std::string(exact)));
  // Exactly 64 MiB opens.
  EXPECT_EQ(outcome(args(digest::sha256_hex(exact))), "ok");

  std::filesystem::remove(saved());
  service.script("GET", kTarget, reply(200, document));
  // One byte past the limit in a whole answer is refused with the fit sentence, not a size
  // sentence.
  EXPECT_EQ(outcome(args(digest::sha256_hex(document))),
            "The document could not be downloaded: the server's answer didn't fit together.");

  ScriptedAnswer announced = reply(206, document.substr(0, 4194304));
  announced.headers = {{"Content-Range", "bytes 0-4194303/67108865"}};
  // A part announcing a total of 67,108,865 is refused from the first part alone.
  service.script("GET", kTarget, announced);
  EXPECT_EQ(outcome(args(digest::sha256_hex(document))),
            "The document could not be downloaded: the server's answer didn't fit together.");
  EXPECT_FALSE(std::filesystem::exists(saved()));
}

TEST_F(OpenDocumentTest, AnIntegrityFailureSavesNothing) {
  sign_in();
  std::filesystem::create_directories(saved().parent_path());
  std::ofstream(saved(), std::ios::binary) << "previous version";
  service.script("GET", kTarget, reply(200, "tampered"));
  EXPECT_EQ(outcome(args(digest::sha256_hex("expected"))),
            "The downloaded document failed its integrity check.");
  // The previous version survives and is the only file in its folder.
  EXPECT_EQ(saved_bytes(), "previous version");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved().parent_path()), {}), 1)
      << "no stray file";
  EXPECT_TRUE(fake.fake.opener->opened.empty());
}

// The parts are written as they arrive: whatever ends the download, the disk is left as it was,
// the previous version kept and no temporary or new folder behind.
TEST_F(OpenDocumentTest, AFailedDownloadLeavesTheDiskAsItWas) {
  const std::string document = document_of(9'000'000);
  // The expected sentence joins the file name, the system's text for ENOSPC and its number.
  const std::string no_space = "Could not save Price list (2024).pdf: " +
                               std::make_error_code(std::errc::no_space_on_device).message() + " (os error " +
                               std::to_string(ENOSPC) + ")";
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    bool disk_full;
    std::string outcome;
  };
  const Case cases[] = {
      {"digest mismatch",
       {reply(200, "tampered")},
       false,
       "The downloaded document failed its integrity check."},
      {"gone after a part",
       {part(document, 0, 4194303), reply(404)},
       false,
       "This document is no longer available."},
      {"disk full",
       {part(document, 0, 4194303), part(document, 4194304, 8388607), part(document, 8388608, 8999999)},
       true,
       no_space},
  };
  sign_in();
  for (const auto& c : cases) {
    // Each failure runs with and without a previous version on disk, since the two leave different
    // things behind.
    for (const bool previous : {false, true}) {
      std::filesystem::remove_all(state.documents_dir);
      if (previous) {
        std::filesystem::create_directories(saved().parent_path());
        std::ofstream(saved(), std::ios::binary) << "previous version";
      }
      service.script_sequence("GET", kTarget, c.answers);
      std::optional<fakes::FaultyFileSystem> faults;
      // While faults holds a value, file writes fail with no space; resetting it before the checks
      // lets the test read the disk normally.
      if (c.disk_full) faults.emplace().write_error = std::errc::no_space_on_device;
      EXPECT_EQ(outcome(args(digest::sha256_hex(document))), c.outcome) << c.name;
      faults.reset();
      if (previous) {
        EXPECT_EQ(saved_bytes(), "previous version") << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved().parent_path()), {}), 1)
            << c.name << ": no stray file";
      } else {
        // With nothing saved before, the failed download must not leave even the documents folder.
        EXPECT_FALSE(std::filesystem::exists(state.documents_dir)) << c.name << ": no folder left";
      }
    }
  }
  EXPECT_TRUE(fake.fake.opener->opened.empty());
}

TEST_F(OpenDocumentTest, AnOpenerFailureKeepsTheSavedFile) {
  sign_in();
  fake.fake.opener->failure = "no application for PDF files";
  service.script("GET", kTarget, reply(200, "contents"));
  // The opener's reason is returned word for word as the sentence.
  EXPECT_EQ(outcome(args(digest::sha256_hex("contents"))), "no application for PDF files");
  EXPECT_EQ(saved_bytes(), "contents");
  EXPECT_EQ(fake.fake.system->mark_of(saved()), origin());
  // The file stays saved and marked, and the launcher is hidden, even though opening failed.
  EXPECT_EQ(events_named("launcher:hidden").size(), 1u);
}

}  // namespace
}  // namespace kivo::commands
