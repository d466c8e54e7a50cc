/*
 * Checks the credential record's text form and the single store entry that holds it. The record
 * writes as a compact JSON object with keys in a fixed order. Reading accepts that object with
 * keys in any order and extra keys, or a four-element array. It refuses a missing or null field, a
 * repeated key, an array of the wrong length, a bare string, empty text and text that starts with
 * a byte order mark. credential_entry gives nothing for a null store, and otherwise one entry
 * under a fixed service and user that can be read, written and removed.
 */
#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "service/credentials.h"

namespace kivo::credentials {
namespace {

const Credentials kStored{"dev-1", "tok", "u-1", "a@example.com"};

TEST(CredentialRecord, CompactFormRoundTrips) {
  EXPECT_EQ(serialize_credentials(kStored),
            R"({"deviceId":"dev-1","token":"tok","uid":"u-1","email":"a@example.com"})");
  EXPECT_EQ(parse_credentials(serialize_credentials(kStored)), kStored);
}

TEST(CredentialRecord, ReadingRules) {
  EXPECT_EQ(
      parse_credentials(R"({"email":"a@example.com","uid":"u-1","token":"tok","deviceId":"dev-1","x":[1]})"),
      kStored);
  EXPECT_EQ(parse_credentials(R"(["dev-1","tok","u-1","a@example.com"])"), kStored);
  for (const char* text :
       {R"({"deviceId":"dev-1","token":"tok","uid":"u-1"})",
        R"({"deviceId":"dev-1","token":"tok","uid":"u-1","email":null})",
        R"({"deviceId":"dev-1","token":"tok","uid":"u-1","email":"a","email":"b"})",
        R"(["dev-1","tok","u-1"])", R"(["dev-1","tok","u-1","e","more"])", R"("dev-1")", "",
        "\xEF\xBB\xBF{\"deviceId\":\"d\",\"token\":\"t\",\"uid\":\"u\",\"email\":\"e\"}"}) {
    EXPECT_FALSE(parse_credentials(text).has_value()) << text;
  }
}

TEST(CredentialEntry, UsesTheOneStoreEntry) {
  fakes::FakeCredentialStore store;
  EXPECT_FALSE(credential_entry(nullptr).has_value());
  const auto entry = credential_entry(&store);
  ASSERT_TRUE(entry.has_value());
  // Before anything is written, reading succeeds but finds no secret.
  EXPECT_EQ(entry->read_secret().value(), std::nullopt);
  ASSERT_TRUE(entry->write_secret("text").has_value());
  EXPECT_EQ((store.secrets.at({"app.kivo.desktop", "device-credential"})), "text");
  EXPECT_EQ(entry->read_secret().value(), "text");
  ASSERT_TRUE(entry->remove().has_value());
  // A second remove of an entry that is already gone still succeeds.
  ASSERT_TRUE(entry->remove().has_value());
  EXPECT_TRUE(store.secrets.empty());
}

}  // namespace
}  // namespace kivo::credentials
