/*
 * Tests the SHA-256 helpers: the one-shot sha256_hex on known inputs, the incremental Sha256 fed
 * in pieces of 1, 63, 64 and 65,536 bytes around the 64-byte block size, and the hex encoding of
 * raw bytes.
 */
#include "core/digest.h"

#include <gtest/gtest.h>

#include <array>

namespace kivo::digest {
namespace {

TEST(Digest, Sha256IsLowerCaseHex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, PiecesGiveTheDigestOfTheWhole) {
  const std::string whole(200'000, 'k');
  for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65'536}}) {
    Sha256 digest;
    for (std::size_t start = 0; start < whole.size(); start += piece)
      digest.add(std::string_view(whole).substr(start, piece));
    EXPECT_EQ(digest.finish_hex(), sha256_hex(whole)) << piece;
  }
  // Finishing with no input gives the digest of the empty string.
  EXPECT_EQ(Sha256().finish_hex(), sha256_hex(""));
}

TEST(Digest, HexKeepsLeadingZeros) {
  constexpr std::array<unsigned char, 4> bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex(bytes), "000fa0ff");
  EXPECT_EQ(hex({}), "");
}

}  // namespace
}  // namespace kivo::digest
