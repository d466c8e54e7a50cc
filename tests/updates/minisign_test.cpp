/*
 * Tests minisign signature checks: `verify_update` gets the installer bytes, the base64 signature
 * file, the base64 public-key file, the announced version and whether the signature must name that
 * version. Signatures come from `TestSigner`, sometimes edited line by line with `replace_line`
 * and `crlf` to reach each error path. A table covers accepted file forms, key and signature
 * failures, the version rule and broken encodings. When the `minisign` tool is installed, an
 * interop fixture checks that its signatures pass here and that it accepts `TestSigner`'s
 * signatures.
 */
#include "updates/minisign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "updates/test_signer.h"

namespace kivo::updates {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::TestSigner;

constexpr std::string_view kInstaller = "!<arch>\ndebian-binary   installer bytes";
constexpr std::string_view kNoVersion =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
    "requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

// Builds the exact error text expected when the signed version and the announced version differ.
std::string mismatch(std::string_view signed_for, std::string_view announced) {
  return "The update was signed for version " + std::string(signed_for) +
         " but the update endpoint announced version " + std::string(announced) +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

// Replaces the line at a zero-based index. A signature file has the untrusted comment at 0, the
// signature line at 1, the trusted comment at 2 and the global signature at 3. Every output line
// ends in "\n", even when the input's last line had none.
std::string replace_line(const std::string& file, std::size_t index, const std::string& line) {
  std::istringstream in(file);
  std::string out, current;
  for (std::size_t i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
  return out;
}

std::string crlf(const std::string& file) {
  std::string out;
  for (const char c : file) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// One row of the signature table: how to make the signature, which version the endpoint announces,
// which bytes were downloaded and what result is expected.
struct VerifyCase {
  const char* name;
  // The manifest's signature (base64), made with the trusted signer or a second one.
  std::function<std::string(const TestSigner& trusted, const TestSigner& other)> signature;
  std::string announced;
  std::string data;
  std::string expected_error;  // empty: accepted
};

TEST(MinisignVerify, TableOfSignatures) {
  const std::string v = "1.2.3";
  const std::string data(kInstaller);
  // Differs from the signed bytes only in its last character.
  const std::string flipped = "!<arch>\ndebian-binary   installer bytez";
  const std::string ok;
  // Tab-separated fields; the version field is not the first, so the field has to be found among
  // others.
  const std::string comment = "timestamp:1700000000\tfile:kivo.deb\tversion:1.2.3";
  // Makes a signature factory that ignores the second signer; `prehashed` picks between the hashed
  // and the legacy signature form.
  const auto signed_with = [](std::string trusted_comment, bool prehashed = true) {
    return [trusted_comment, prehashed](const TestSigner& t, const TestSigner&) {
      return t.sign_base64(kInstaller, trusted_comment, prehashed);
    };
  };
  // Signs with `comment`, then swaps one line of the signature file for `text` before the outer
  // base64.
  const auto edited = [&](std::size_t line, std::string text) {
    return [&, line, text](const TestSigner& t, const TestSigner&) {
      return base64(replace_line(t.sign(kInstaller, comment), line, text));
    };
  };
  // A key id other than the trusted key's gives `kDifferentKey`. A matching id with a different
  // key passes the id check and fails at the signature, giving `kVerificationFailed`. Broken
  // base64, wrong lengths, an unknown algorithm tag and a missing trusted comment line all give
  // `kInvalidEncoding`. Build metadata takes part in the version comparison, and versions that are
  // not semantic are compared as text.
  const std::vector<VerifyCase> cases = {
      {"prehashed", signed_with(comment), v, data, ok},
      {"legacy", signed_with(comment, false), v, data, ok},
      {"version field first", signed_with("version:1.2.3\tx"), v, data, ok},
      {"CRLF line ends", [&](auto& t, auto&) { return base64(crlf(t.sign(kInstaller, comment))); }, v, data,
       ok},
      {"no final newline",
       [&](auto& t, auto&) {
         // The signature file normally ends in a newline; dropping it checks that the last line
         // need not end in one.
         auto file = t.sign(kInstaller, comment);
         file.pop_back();
         return base64(file);
       },
       v, data, ok},
      {"other key id", [&](auto&, auto& o) { return o.sign_base64(kInstaller, comment); }, v, data,
       std::string(kDifferentKey)},
      {"same key id, other key",
       [&](auto& t, auto&) { return TestSigner::with_key_id_of(t).sign_base64(kInstaller, comment); }, v,
       data, std::string(kVerificationFailed)},
      {"flipped data byte", signed_with(comment), v, flipped, std::string(kVerificationFailed)},
      {"legacy, flipped data byte", signed_with(comment, false), v, flipped,
       std::string(kVerificationFailed)},
      // The edited comment names the announced version: only the global signature can catch it.
      {"trusted comment edited after signing", edited(2, "trusted comment: version:1.2.4"), "1.2.4", data,
       std::string(kVerificationFailed)},
      // Both rules broken: the signatures are checked before the version field is read.
      {"trusted comment edited to another version", edited(2, "trusted comment: version:1.2.4"), v, data,
       std::string(kVerificationFailed)},
      {"signed for another version", signed_with("version:1.2.4"), v, data, mismatch("1.2.4", "1.2.3")},
      {"no version field", signed_with("timestamp:1\tfile:x"), v, data, std::string(kNoVersion)},
      {"a field named versions is none", signed_with("versions:1.2.3"), v, data, std::string(kNoVersion)},
      {"build metadata differs", signed_with("version:1.2.3+b1"), "1.2.3+b2", data,
       mismatch("1.2.3+b1", "1.2.3+b2")},
      {"build metadata equal", signed_with("version:1.2.3+b1"), "1.2.3+b1", data, ok},
      {"not semantic versions: compared as text", signed_with("version:v1.2"), "v1.2", data, ok},
      {"one side not semantic", signed_with("version:v1.2.3"), v, data, mismatch("v1.2.3", "1.2.3")},
      {"outer base64 broken", [&](auto& t, auto&) { return t.sign_base64(kInstaller, comment) + "!"; }, v,
       data, std::string(kInvalidEncoding)},
      {"signature line not base64", edited(1, "RW%%%%"), v, data, std::string(kInvalidEncoding)},
      {"signature line too short", edited(1, base64("Ed12345678")), v, data, std::string(kInvalidEncoding)},
      {"unknown algorithm", edited(1, base64("Xx" + std::string(72, 'a'))), v, data,
       std::string(kInvalidEncoding)},
      {"global signature too short", edited(3, base64("short")), v, data, std::string(kInvalidEncoding)},
      {"no trusted comment line", edited(2, "comment: x"), v, data, std::string(kInvalidEncoding)},
  };
  // Both signers draw random key ids, so the "other key id" row expects those ids to differ.
  const TestSigner trusted;
  const TestSigner other;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The final `true` turns on the rule that the signature must name the announced version.
    const auto result = verify_update(test.data, test.signature(trusted, other), trusted.pubkey_base64(),
                                      test.announced, true);
    // An empty expected error means the update must be accepted.
    if (test.expected_error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), test.expected_error);
    }
  }
}

TEST(MinisignVerify, PublicKeyDecoding) {
  const TestSigner signer;
  const std::string file = signer.public_key_file();
  // Takes the second line without its newline: for "abc\nKEY\n", size 8 and newline at 3, this
  // gives substr(4, 3) == "KEY".
  const std::string key_line = file.substr(file.find('\n') + 1, file.size() - file.find('\n') - 2);
  EXPECT_EQ(signer.pubkey_base64().size(), 152u);  // the size the configuration's key has
  EXPECT_TRUE(decode_public_key(file).has_value());
  EXPECT_TRUE(decode_public_key(key_line).has_value());
  // The whole file, the key line on its own and the file with CRLF line ends are all accepted.
  EXPECT_TRUE(decode_public_key(crlf(file)).has_value());
  // Refused: a comment line with no key line, a key line under a comment that is not an untrusted
  // comment, a key line missing its first four characters, a key of the right length (2 + 8 + 32
  // bytes) with an unknown tag, and empty input.
  for (const std::string& broken : {std::string("untrusted comment: x\n"), "comment: x\n" + key_line + "\n",
                                    key_line.substr(4), base64("Ex" + std::string(40, 'k')), std::string()}) {
    SCOPED_TRACE(broken);
    const auto decoded = decode_public_key(broken);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), kInvalidEncoding);
  }
  // A public key that does not decode makes `verify_update` fail with `kInvalidEncoding`, although
  // the signature itself is valid.
  const auto result = verify_update(kInstaller, signer.sign_base64(kInstaller, "version:1.2.3"),
                                    base64("untrusted comment: x\nnot a key\n"), "1.2.3", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kInvalidEncoding);
}

// With the version rule off, a trusted comment with no version field is still accepted.
TEST(MinisignVerify, WithoutTheVersionRuleAnySignedVersionPasses) {
  const TestSigner signer;
  EXPECT_TRUE(verify_update(kInstaller, signer.sign_base64(kInstaller, "timestamp:1"), signer.pubkey_base64(),
                            "1.2.3", false));
}

// Debian's minisign and ours agree both ways.
class MinisignInterop : public ::testing::Test {
 protected:
  // Skips every interop test when `minisign` is not on the PATH. The folder name includes the
  // process id, and it is removed first so files left from an earlier run cannot reach this one.
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    folder_ = fs::temp_directory_path() / ("kivo-minisign-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Each interop test signs or verifies this file.
    write("kivo.deb", kInstaller);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string& name, std::string_view contents) {
    std::ofstream(folder_ / name, std::ios::binary) << contents;
  }
  std::string read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Runs the command from inside the test folder so it can use bare file names; returns the status
  // given by `std::system`.
  int run(const std::string& command) {
    return std::system(("cd '" + folder_.string() + "' && " + command).c_str());
  }

  fs::path folder_;
};

TEST_F(MinisignInterop, OurVerifierAcceptsMinisignSignatures) {
  // Makes a key pair with no password, so nothing asks for input.
  ASSERT_EQ(run("minisign -G -W -p key.pub -s key.sec >/dev/null"), 0);
  // An empty flag gives minisign's default hashed signature; "-l" gives the legacy form.
  for (const std::string_view legacy : {"", "-l "}) {
    SCOPED_TRACE(legacy.empty() ? "prehashed" : "legacy");
    // `printf` places a real tab between the two trusted-comment fields.
    ASSERT_EQ(run("minisign -S " + std::string(legacy) +
                  "-s key.sec -m kivo.deb -t \"$(printf 'file:kivo.deb\\tversion:1.2.3')\" >/dev/null"),
              0);
    // The configuration and the manifest carry these files base64-encoded, so both are encoded
    // before verification.
    const std::string pubkey = base64(read("key.pub"));
    const std::string signature = base64(read("kivo.deb.minisig"));
    EXPECT_TRUE(verify_update(kInstaller, signature, pubkey, "1.2.3", true));
    // The same valid signature fails when the endpoint announces a different version than the one
    // it names.
    const auto wrong = verify_update(kInstaller, signature, pubkey, "1.2.4", true);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), mismatch("1.2.3", "1.2.4"));
  }
}

TEST_F(MinisignInterop, MinisignAcceptsOurSignatures) {
  const TestSigner signer;
  write("key.pub", signer.public_key_file());
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    write("kivo.deb.minisig", signer.sign(kInstaller, "version:1.2.3", prehashed));
    EXPECT_EQ(run("minisign -V -q -p key.pub -m kivo.deb"), 0);
    // A signature over other bytes must make minisign exit with a nonzero status.
    write("kivo.deb.minisig", signer.sign("other bytes", "version:1.2.3", prehashed));
    EXPECT_NE(run("minisign -V -q -p key.pub -m kivo.deb 2>/dev/null"), 0);
  }
}

}  // namespace
}  // namespace kivo::updates
