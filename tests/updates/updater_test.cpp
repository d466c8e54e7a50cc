/*
 * Tests `Updater` against a loopback HTTPS `ReleaseServer` that serves scripted manifest and
 * installer answers. `check` fetches the manifest and returns an error, an empty result for no
 * newer release, or a record with the version and download URL picked by the first matching target
 * key. `download` fetches the installer with a status check and a size cap. `build` rejects
 * endpoints that are not HTTPS, and `release_channel` makes an updater section only when both an
 * endpoint and a key are given.
 */
#include "updates/updater.h"

#include <gtest/gtest.h>

#include "updates/release_server.h"

namespace kivo::updates {
namespace {

using testing::kInstallerPath;
using testing::kManifestPath;
using testing::kPackage;
using testing::reply;
using Json = nlohmann::json;

// Tried in order: the Debian package key first, then the generic Linux key.
const std::vector<std::string> kDebTargets = {"linux-x86_64-deb", "linux-x86_64"};

class UpdaterCheck : public ::testing::Test {
 protected:
  // Builds an updater with the server's section and options, which carry the test CA file; the
  // running version defaults to 1.2.2, so 1.2.3 is newer.
  Updater updater(const std::vector<std::string>& targets = kDebTargets, std::string version = "1.2.2") {
    auto built = Updater::build(server.section(), std::move(version), targets, server.options());
    EXPECT_TRUE(built.has_value());
    return std::move(*built);
  }
  testing::ReleaseServer server;
};

// One manifest row: with neither an expected path nor an expected error, `check` must succeed and
// find no update.
struct ManifestCase {
  const char* name;
  std::function<Json(const testing::ReleaseServer&)> manifest;
  std::vector<std::string> targets;
  std::string expected_url_path;  // of the chosen installer; empty when the check fails or finds nothing
  std::string expected_error;
};

TEST_F(UpdaterCheck, ManifestTable) {
  // Validly signed for 1.2.3 but served from another path, so picking the wrong entry shows up in
  // the URL.
  const auto other = [](const testing::ReleaseServer& s) {
    auto target = s.target("1.2.3");
    target["url"] = s.origin() + "/other.deb";
    return target;
  };
  // Only the first matching target key is used. The missing-key error reads differently for one
  // target and for several. Without `platforms`, the top-level `url` and `signature` are used.
  // Equal, lower, build-only and pre-release versions of 1.2.2 all count as no update. A version
  // that is not semantic, a missing version or `platforms` that is not an object give
  // `kNoValidManifest`.
  const std::vector<ManifestCase> cases = {
      {"platform key",
       [&](auto& s) {
         return Json{{"version", "1.2.3"},
                     {"platforms", {{"linux-x86_64-deb", s.target("1.2.3")}, {"linux-x86_64", other(s)}}}};
       },
       kDebTargets, kInstallerPath, ""},
      {"fallback key",
       [&](auto& s) {
         return Json{{"version", "1.2.3"},
                     {"platforms", {{"linux-x86_64", s.target("1.2.3")}, {"windows-x86_64", other(s)}}}};
       },
       kDebTargets, kInstallerPath, ""},
      {"neither key, two tried",
       [&](auto& s) {
         return Json{{"version", "1.2.3"}, {"platforms", {{"windows-x86_64-nsis", s.target("1.2.3")}}}};
       },
       kDebTargets, "",
       "None of the fallback platforms `linux-x86_64-deb, linux-x86_64` were found in the response "
       "`platforms` "
       "object"},
      {"the one key missing",
       [&](auto& s) {
         return Json{{"version", "1.2.3"}, {"platforms", {{"linux-x86_64-deb", s.target("1.2.3")}}}};
       },
       {"linux-x86_64"},
       "",
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {"top-level url and signature",
       [&](auto& s) {
         Json manifest = s.target("1.2.3");
         manifest["version"] = "1.2.3";
         manifest["notes"] = "fixes";
         manifest["pub_date"] = "2026-12-01T10:00:00Z";
         return manifest;
       },
       kDebTargets, kInstallerPath, ""},
      {"top-level url missing",
       [&](auto& s) {
         return Json{{"version", "1.2.3"}, {"signature", s.target("1.2.3")["signature"]}};
       },
       kDebTargets, "", "the `url` field was not set on the updater response"},
      {"top-level signature missing",
       [&](auto& s) {
         return Json{{"version", "1.2.3"}, {"url", s.origin() + kInstallerPath}};
       },
       kDebTargets, "", "the `signature` field was not set on the updater response"},
      {"entry without signature",
       [&](auto& s) {
         return Json{{"version", "1.2.3"},
                     {"platforms", {{"linux-x86_64-deb", {{"url", s.origin() + kInstallerPath}}}}}};
       },
       kDebTargets, "", "the `signature` field was not set on the updater response"},
      {"equal version",
       [&](auto& s) {
         return Json{{"version", "1.2.2"}, {"platforms", {{"linux-x86_64-deb", s.target("1.2.2")}}}};
       },
       kDebTargets, "", ""},
      {"lower version",
       [&](auto& s) {
         return Json{{"version", "1.2.1"}, {"platforms", {{"linux-x86_64-deb", s.target("1.2.1")}}}};
       },
       kDebTargets, "", ""},
      {"same version, other build",
       [&](auto& s) {
         return Json{{"version", "1.2.2+b7"}, {"platforms", {{"linux-x86_64-deb", s.target("1.2.2+b7")}}}};
       },
       kDebTargets, "", ""},
      {"pre-release of the running version is older",
       [&](auto& s) {
         return Json{{"version", "1.2.2-rc.1"},
                     {"platforms", {{"linux-x86_64-deb", s.target("1.2.2-rc.1")}}}};
       },
       kDebTargets, "", ""},
      {"version is no semantic version",
       [&](auto& s) {
         return Json{{"version", "v1.2.3"}, {"url", s.origin()}, {"signature", "x"}};
       },
       kDebTargets, "", std::string(kNoValidManifest)},
      {"version missing",
       [&](auto& s) {
         return Json{{"url", s.origin()}, {"signature", "x"}};
       },
       kDebTargets, "", std::string(kNoValidManifest)},
      {"platforms not an object",
       [&](auto&) {
         return Json{{"version", "1.2.3"}, {"platforms", Json::array()}};
       },
       kDebTargets, "", std::string(kNoValidManifest)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Clearing the log lets each row check that its own `check` made exactly one manifest request.
    server.service.clear_received();
    server.service.script("GET", kManifestPath, reply(200, test.manifest(server).dump()));
    // The result is either an error or an optional record, and the optional is empty when there is
    // no update.
    const auto found = updater(test.targets).check();
    EXPECT_EQ(server.requests_for(kManifestPath), 1u);
    if (!test.expected_error.empty()) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error(), test.expected_error);
    } else if (test.expected_url_path.empty()) {
      ASSERT_TRUE(found.has_value()) << found.error();
      EXPECT_FALSE(found->has_value());
    } else {
      ASSERT_TRUE(found.has_value()) << found.error();
      ASSERT_TRUE(found->has_value());
      EXPECT_EQ((*found)->version, "1.2.3");
      EXPECT_EQ((*found)->download_url, server.origin() + test.expected_url_path);
    }
  }
}

// Only 204 means no update. Any other status that is not 200, even with a manifest-like body, and
// any 200 body that is not a JSON object give `kNoValidManifest`.
TEST_F(UpdaterCheck, AnswersOtherThanAManifest) {
  const struct {
    testing::ScriptedAnswer answer;
    bool no_update;
  } cases[] = {
      {reply(204), true},
      {reply(500, R"({"version":"9.9.9","url":"x","signature":"y"})"), false},
      {reply(404), false},
      {reply(200, "not json"), false},
      {reply(200, R"(["version","1.2.3"])"), false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.answer.status);
    server.service.script("GET", kManifestPath, test.answer);
    const auto found = updater().check();
    if (test.no_update) {
      ASSERT_TRUE(found.has_value()) << found.error();
      EXPECT_FALSE(found->has_value());
    } else {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error(), kNoValidManifest);
    }
  }
}

TEST_F(UpdaterCheck, SendsTheAcceptHeaders) {
  server.publish_release("1.2.3");
  // The check and the download run on separate updaters, and exactly two requests reach the
  // server, each with its own accept header.
  const auto found = updater().check();
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(updater().download(**found).has_value());
  const auto received = server.service.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].header("accept"), "application/json");
  EXPECT_EQ(received[1].target, kInstallerPath);
  EXPECT_EQ(received[1].header("accept"), "application/octet-stream");
}

TEST_F(UpdaterCheck, DownloadFailuresAndTheSizeCap) {
  // `download` does not check this signature; it only fetches the bytes.
  const UpdateRecord record{"1.2.3", server.origin() + kInstallerPath, "sig"};
  const struct {
    testing::ScriptedAnswer answer;
    std::string error;
  } cases[] = {
      {reply(404), "Download request failed with status: 404 Not Found"},
      {reply(503), "Download request failed with status: 503 Service Unavailable"},
      {reply(299, "x"), ""},
      {reply(599), "Download request failed with status: 599"},
      {reply(200, std::string(4096, 'x')), "the download is larger than the limit of 0 MiB"},
  };
  // With a cap of 4095 bytes, the 4096-byte body is refused, and the message shows the cap in
  // whole MiB: 4095 bytes rounds down to 0.
  auto options = server.options();
  options.max_download_bytes = 4095;
  const auto capped = Updater::build(server.section(), "1.2.2", kDebTargets, options);
  // Status 299 counts as success, and 599 has no reason phrase to add to its message.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.answer.status);
    server.service.script("GET", kInstallerPath, test.answer);
    const auto bytes = capped->download(record);
    if (test.error.empty()) {
      EXPECT_TRUE(bytes.has_value());
    } else {
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error(), test.error);
    }
  }
}

TEST_F(UpdaterCheck, UntrustedCertificateFails) {
  server.publish_release("1.2.3");
  auto options = server.options();
  // Without the CA file the TLS handshake fails, so the server logs no manifest request and the
  // error mentions the certificate.
  options.ca_file.reset();  // the system store does not know the test CA
  const auto found = Updater::build(server.section(), "1.2.2", kDebTargets, options)->check();
  ASSERT_FALSE(found.has_value());
  EXPECT_NE(found.error().find("certificate"), std::string::npos) << found.error();
  EXPECT_EQ(server.requests_for(kManifestPath), 0u);
}

// Anything but an `https` URL, unparseable text included, fails at build time; the key is not
// checked here.
TEST(UpdaterBuild, EndpointMustBeHttps) {
  for (const char* endpoint :
       {"http://127.0.0.1/linux/latest.json", "ftp://example.invalid/x", "not a url"}) {
    SCOPED_TRACE(endpoint);
    const auto built = Updater::build(*context::release_channel(endpoint, "key"), "0.1.1", kDebTargets, {});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), kInsecureEndpoint);
  }
  EXPECT_TRUE(
      Updater::build(*context::release_channel("https://127.0.0.1/x", "key"), "0.1.1", kDebTargets, {}));
}

// An empty endpoint or key gives no section; a full one holds a single endpoint and turns the
// signed-version rule on.
TEST(ReleaseChannel, BothValuesOrNoUpdaterSection) {
  EXPECT_FALSE(context::release_channel("", "key").has_value());
  EXPECT_FALSE(context::release_channel("https://a/linux/latest.json", "").has_value());
  const auto section = context::release_channel("https://a/linux/latest.json", "key");
  ASSERT_TRUE(section.has_value());
  EXPECT_EQ(section->endpoints, std::vector<std::string>{"https://a/linux/latest.json"});
  EXPECT_EQ(section->pubkey, "key");
  EXPECT_TRUE(section->require_signed_version);
}

}  // namespace
}  // namespace kivo::updates
