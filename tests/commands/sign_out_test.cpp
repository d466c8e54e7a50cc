/*
 * Tests sign_out against a fake service. When signed in, it posts to the sign-out endpoint with
 * the bearer token. It then clears the credentials in memory and in the credential store, removes
 * the catalog and document caches and the device credential file, and emits one "account:changed"
 * event. A service error, an already signed-out state or a store failure does not stop this
 * cleanup. A cache that cannot be removed makes the command fail before the event is sent.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fake_service/service_app.h"
#include "service/credentials.h"

namespace kivo::commands {
namespace {

namespace fs = std::filesystem;
using testing::reply;

class SignOutTest : public testing::ServiceAppTest {
 protected:
  // Creates a one-byte file and its parent folders, so removal has something real to delete.
  void put_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  // The key under which the fake credential store keeps the secret.
  const std::pair<std::string, std::string> entry{credentials::kCredentialService,
                                                  credentials::kCredentialUser};
};

TEST_F(SignOutTest, TellsTheServiceAndClearsEverything) {
  sign_in("tok-3");
  fake.fake.credentials->secrets[entry] = "stored";
  put_file(state.catalogs_dir / "index.json");
  put_file(state.documents_dir / "c" / "d" / "file.pdf");
  put_file(state.credential_dir / "device-credential.json");
  // The service answers 500, yet sign-out still succeeds and clears everything.
  service.script("POST", "/desktop/v1/signout", reply(500));

  const auto result = sign_out(app(), Json::object());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->is_null());
  const auto seen = service.received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-3");
  // The sign-out POST is sent without a content-type header.
  EXPECT_EQ(seen[0].header("content-type"), std::nullopt);
  EXPECT_FALSE(state.credentials.get());
  EXPECT_FALSE(fake.fake.credentials->secrets.contains(entry));
  EXPECT_FALSE(fs::exists(state.catalogs_dir));
  EXPECT_FALSE(fs::exists(state.documents_dir));
  EXPECT_FALSE(fs::exists(state.credential_dir / "device-credential.json"));
  EXPECT_EQ(events_named("account:changed").size(), 1u);
}

TEST_F(SignOutTest, SignedOutAlreadySendsNothingAndStillCleans) {
  put_file(state.documents_dir / "x");
  ASSERT_TRUE(sign_out(app(), Json::object()));
  EXPECT_TRUE(service.received().empty());
  EXPECT_FALSE(fs::exists(state.documents_dir));
  EXPECT_EQ(events_named("account:changed").size(), 1u);
}

TEST_F(SignOutTest, StoreFailureIsNoStop) {
  sign_in();
  fake.fake.credentials->failure = "the keyring is locked";
  ASSERT_TRUE(sign_out(app(), Json::object()));
  EXPECT_FALSE(state.credentials.get());
}

TEST_F(SignOutTest, CacheThatCannotBeRemovedFailsBeforeTheEvent) {
  sign_in();
  put_file(state.documents_dir / "x");
  const fs::path blocker = fake.local_dir() / "not-a-folder";
  put_file(blocker);
  state.catalogs_dir = blocker / "catalogs";  // removal fails with "not a directory", not "missing"
  const auto result = sign_out(app(), Json::object());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().get<std::string>().starts_with("Could not clear cache: ")) << result.error();
  EXPECT_FALSE(state.credentials.get());
  // The documents folder still exists, so the failing catalog removal stopped the rest of the
  // cleanup; the credentials had already been cleared before it.
  EXPECT_TRUE(fs::exists(state.documents_dir));
  EXPECT_TRUE(events_named("account:changed").empty());
}

}  // namespace
}  // namespace kivo::commands
