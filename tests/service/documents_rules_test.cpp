// The pure rules of documents: file names, range texts, Content-Range and ETags.
#include <gtest/gtest.h>

#include <fstream>

#include "core/digest.h"
#include "fakes/fake_platform.h"
#include "service/documents.h"
#include "service/download.h"

namespace kivo::documents {
namespace {

TEST(DocumentFileName, Table) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"report.pdf", true},
      {"report.PDF", true},  // the extension is compared in lower case
      {"Price list (2024).pdf", true},
      {"résumé.pdf", true},
      {"日本語の資料.docx", true},
      {"x² ½ Ⅻ.csv", true},  // No and Nl digits
      // Vowel signs are marks, yet Alphabetic: these scripts cannot be written without them.
      {"कविता.pdf", true},
      {"বাংলা.pdf", true},
      {"கவிதை.pdf", true},
      {"สวัสดี.pdf", true},
      {"ⓐ.pdf", true},  // Alphabetic though a symbol by category
      {"a.b_c-d.tar.txt", true},
      {std::string(116, 'a') + ".pdf", true},  // 120 bytes
      {std::string(117, 'a') + ".pdf", false},
      {std::string(115, 'a') + "é.pdf", false},  // 120 characters, 121 bytes
      {"report", false},
      {"report.", false},
      {".pdf", false},
      {".hidden.pdf", false},
      {"a..b.pdf", false},
      {"a/b.pdf", false},
      {"a\\b.pdf", false},
      {"notes.exe", false},
      {"notes.pdf.exe", false},
      {"tab\t.pdf", false},
      {"a+b.pdf", false},
      {"smile😀.pdf", false},
      {"caf\xc3.pdf", false},    // invalid UTF-8
      {"e\xcc\x81.pdf", false},  // an accent mark is not Alphabetic
      {"ก\u0E47.pdf", false},    // nor is the Thai tone mark maitaikhu
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_document_file_name(c.name), c.accepted) << c.name;
}

TEST(DocumentDownloadRules, RangesAreNeverClampedToTheTotal) {
  EXPECT_EQ(range_text(0), "bytes=0-4194303");
  EXPECT_EQ(range_text(8388608), "bytes=8388608-12582911");
}

TEST(DocumentDownloadRules, ContentRangeIsReadStrictly) {
  const auto parsed = parse_content_range("bytes 4194304-8388607/10000000");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->start, 4194304u);
  EXPECT_EQ(parsed->end, 8388607u);
  EXPECT_EQ(parsed->total, 10000000u);
  for (const char* refused :
       {"", "bytes", "bytes ", "Bytes 0-1/2", "bytes  0-1/2", "bytes=0-1/2", "bytes 0-1", "bytes 0-1/*",
        "bytes */2", "bytes -1/2", "bytes 0-/2", "bytes +0-1/2", "bytes 0-1/2 ",
        "bytes 0-1/18446744073709551616", "bytes 0-1/2\xc3\xa9"}) {
    EXPECT_FALSE(parse_content_range(refused)) << refused;
  }
  EXPECT_TRUE(parse_content_range("bytes 0-0/18446744073709551615"));
}

TEST(DocumentDownloadRules, EtagTable) {
  const std::string digest = digest::sha256_hex("abc");
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string etag;
    bool contradicts;
  };
  const std::vector<Case> cases = {
      {digest, false},
      {"\"" + digest + "\"", false},
      {"W/\"" + upper + "\"", false},
      {" \t\"" + digest + "\" ", false},
      {"\"\"" + digest + "\"\"", false},  // every leading and trailing quote goes
      {"\xff" + digest, false},           // other bytes: not judged
      {"w/\"" + digest + "\"", true},
      {"", true},
      {"\"\"", true},
      {digest::sha256_hex("abd"), true},
      {digest.substr(1), true},
      {"\"" + digest + "\"-gzip", true},
  };
  for (const auto& c : cases) EXPECT_EQ(etag_contradicts(c.etag, digest), c.contradicts) << c.etag;
}

}  // namespace
}  // namespace kivo::documents
