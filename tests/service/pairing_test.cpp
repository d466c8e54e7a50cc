/*
 * Drives device pairing against a scripted service. pairing_start makes a 64-character hex secret
 * and sends only its SHA-256 digest with the device details. It keeps the pairing id and secret as
 * a pending pairing, checks the verification link and opens it. pairing_poll sends the id and the
 * raw secret, and maps each answer to a status or an error. When approved it saves the credentials
 * to the store and to state, clears the pending pairing and emits account:changed. A poll whose
 * pending pairing has been replaced meanwhile leaves the newer pairing alone. device_name and
 * check_link are the pure rules behind the start request and the link opening.
 */
#include "service/pairing.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/digest.h"
#include "core/links.h"
#include "fake_service/service_app.h"

namespace kivo::commands {
namespace {

using testing::reply;

constexpr const char* kStartPath = "/desktop/v1/pairing/start";
constexpr const char* kPollPath = "/desktop/v1/pairing/poll";
// The "extra" key is dropped from what pairing_start returns.
constexpr const char* kStarted =
    R"({"pairingId":"p-1","userCode":"ABCD","verificationUrl":"https://my.example.test/pair?code=ABCD",)"
    R"("expiresAt":"2030-01-01T00:00:00Z","intervalSeconds":5,"extra":1})";

class PairingTest : public testing::ServiceAppTest {};

TEST_F(PairingTest, StartSendsTheSecretsDigestAndOpensTheLink) {
  service.script("POST", kStartPath, reply(200, kStarted));
  const auto started = pairing_start(app(), Json::object());
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(
      started->dump(),
      R"({"pairingId":"p-1","userCode":"ABCD","verificationUrl":"https://my.example.test/pair?code=ABCD",)"
      R"("expiresAt":"2030-01-01T00:00:00Z","intervalSeconds":5})");
  EXPECT_EQ(fake.fake.opener->opened, std::vector<std::string>{"https://my.example.test/pair?code=ABCD"});

  const auto pending = state.pairing.get();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->pairing_id, "p-1");
  ASSERT_EQ(pending->secret.size(), 64u);
  EXPECT_EQ(pending->secret.find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto seen = service.received().at(0);
  EXPECT_EQ(seen.header("authorization"), std::nullopt);
  const auto body = nlohmann::ordered_json::parse(seen.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // The body holds exactly these four keys in this order, and never the secret itself.
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "deviceName", "platform", "secretHash"}));
  EXPECT_EQ(body["platform"], "linux");
  EXPECT_EQ(body["deviceName"], "Linux PC (test-host)");  // the fake system's host name file
  EXPECT_EQ(body["appVersion"], KIVO_VERSION);
  EXPECT_EQ(body["secretHash"], digest::sha256_hex(pending->secret));
  EXPECT_EQ(seen.body.find(pending->secret), std::string::npos);
}

TEST_F(PairingTest, StartFailures) {
  struct Case {
    int status;
    std::string body;
    std::string sentence;
  };
  // A 429 and a non-JSON 426 get fixed sentences, a 426 with a JSON message passes that message
  // on, and other statuses name their number.
  const std::vector<Case> cases = {
      {429, "", "Too many sign-in attempts. Try again in a few minutes."},
      {426, "not json", "This version of Kivo is out of date."},
      {426, R"({"message":"Please update Kivo."})", "Please update Kivo."},
      {503, "", "Sign-in could not start (503)."},
  };
  for (const auto& c : cases) {
    service.script("POST", kStartPath, reply(c.status, c.body));
    const auto started = pairing_start(app(), Json::object());
    ASSERT_FALSE(started) << c.status;
    EXPECT_EQ(started.error(), c.sentence);
  }
  // No failed start leaves a pending pairing.
  EXPECT_FALSE(state.pairing.get());
}

TEST_F(PairingTest, UnopenableLinkKeepsThePairing) {
  std::string body = kStarted;
  // Swaps the https scheme for ftp, which check_link refuses.
  body.replace(body.find("https://"), 8, "ftp://");
  service.script("POST", kStartPath, reply(200, body));
  EXPECT_EQ(pairing_start(app(), Json::object()).error(), "That kind of link can't be opened.");
  EXPECT_TRUE(fake.fake.opener->opened.empty());
  // The pairing stays pending even though its link could not be opened.
  EXPECT_TRUE(state.pairing.get());
}

// The approval could not be kept without a store, so the user is not sent to approve at all.
TEST_F(PairingTest, StartWithoutACredentialStoreSendsNothingAndOpensNothing) {
  service.script("POST", kStartPath, reply(200, kStarted));
  // With the credential store failing, start stops before the service gets any request.
  fake.fake.credentials->failure = "The system credential store is not available: no Secret Service.";
  EXPECT_EQ(pairing_start(app(), Json::object()).error(),
            "Could not save the sign-in to the system credential store.");
  EXPECT_TRUE(service.received().empty());
  EXPECT_TRUE(fake.fake.opener->opened.empty());
  EXPECT_FALSE(state.pairing.get());
}

// A poll answered after a new sign-in started must not end the new one.
TEST_F(PairingTest, LatePollLeavesANewerPairingAlone) {
  for (const std::string status : {"denied", "expired", "approved"}) {
    state.pairing.set(PendingPairing{"p-old", std::string(64, 'd')});
    auto answer =
        reply(200, status == "approved" ? R"({"status":"approved","deviceId":"d","deviceToken":"t",)"
                                          R"("account":{"uid":"u","email":"e"}})"
                                        : R"({"status":")" + status + R"("})");
    // The 300 ms delay keeps the poll waiting while the test installs a newer pairing.
    answer.delay = std::chrono::milliseconds(300);
    service.clear_received();
    service.script("POST", kPollPath, answer);
    auto poll = std::async(std::launch::async, [&] { return pairing_poll(app(), Json::object()); });
    while (service.received().empty()) std::this_thread::yield();
    state.pairing.set(PendingPairing{"p-new", std::string(64, 'e')});
    // The late poll still reports the status it got, whether denied, expired or approved.
    EXPECT_EQ(poll.get().value(), status);
    ASSERT_TRUE(state.pairing.get()) << status;
    EXPECT_EQ(state.pairing.get()->pairing_id, "p-new");
  }
}

TEST_F(PairingTest, PollCycleToApprovalSavesTheCredential) {
  state.pairing.set(PendingPairing{"p-1", std::string(64, 'a')});
  state.credentials.set(credentials::Credentials{"old", "old-token", "old-uid", "old@example.test"});
  // The five scripted replies go to the five polls below in order.
  service.script_sequence(
      "POST", kPollPath,
      {reply(200, R"({"status":"pending"})"), reply(429), reply(503), reply(200, R"({"status":"approved"})"),
       reply(200, R"({"status":"approved","deviceId":"d-9","deviceToken":"tok-9",)"
                  R"("account":{"uid":"u-9","email":"u@example.test"}})")});
  EXPECT_EQ(pairing_poll(app(), Json::object()).value(), "pending");
  EXPECT_EQ(pairing_poll(app(), Json::object()).value(), "pending");  // 429 counts as pending
  // A status other than 429 becomes an error with its number.
  EXPECT_EQ(pairing_poll(app(), Json::object()).error(), "Sign-in failed (503).");
  // An "approved" reply without device fields is an error, and it changes neither the pairing nor
  // the account.
  EXPECT_EQ(pairing_poll(app(), Json::object()).error(), "missing field `deviceId`");
  EXPECT_TRUE(state.pairing.get());
  EXPECT_TRUE(events_named("account:changed").empty());

  EXPECT_EQ(pairing_poll(app(), Json::object()).value(), "approved");
  const credentials::Credentials expected{"d-9", "tok-9", "u-9", "u@example.test"};
  // The new credentials replace the old ones that were already stored.
  EXPECT_EQ(state.credentials.get(), expected);
  EXPECT_FALSE(state.pairing.get());
  // The store entry holds the same compact record that serialize_credentials writes.
  EXPECT_EQ(
      fake.fake.credentials->secrets.at({credentials::kCredentialService, credentials::kCredentialUser}),
      credentials::serialize_credentials(expected));
  EXPECT_EQ(events_named("account:changed").size(), 1u);

  const auto polls = service.received();
  ASSERT_EQ(polls.size(), 5u);
  // The poll body carries the pairing id and the raw secret, and is sent without a bearer.
  EXPECT_EQ(polls[0].body, R"({"pairingId":"p-1","secret":")" + std::string(64, 'a') + R"("})");
  EXPECT_EQ(polls[0].header("authorization"), std::nullopt);
}

TEST_F(PairingTest, RefusedSaveChangesNothing) {
  state.pairing.set(PendingPairing{"p-1", std::string(64, 'b')});
  fake.fake.credentials->failure = "locked";
  service.script(
      "POST", kPollPath,
      reply(200,
            R"({"status":"approved","deviceId":"d","deviceToken":"t","account":{"uid":"u","email":"e"}})"));
  // When the store refuses the save, state keeps no credentials and the pairing stays pending.
  EXPECT_EQ(pairing_poll(app(), Json::object()).error(),
            "Could not save the sign-in to the system credential store.");
  EXPECT_FALSE(state.credentials.get());
  EXPECT_TRUE(state.pairing.get());
  EXPECT_TRUE(events_named("account:changed").empty());
}

TEST_F(PairingTest, DeniedAndExpiredEndThePairing) {
  for (const std::string status : {"denied", "expired"}) {
    state.pairing.set(PendingPairing{"p", std::string(64, 'c')});
    service.script("POST", kPollPath, reply(200, R"({"status":")" + status + R"("})"));
    EXPECT_EQ(pairing_poll(app(), Json::object()).value(), status);
    EXPECT_FALSE(state.pairing.get());
  }
  service.clear_received();
  // Without a pending pairing, polling fails at once and sends nothing.
  EXPECT_EQ(pairing_poll(app(), Json::object()).error(), "No sign-in is in progress.");
  EXPECT_TRUE(service.received().empty());
}

TEST(DeviceName, Rule) {
  using pairing::device_name;
  EXPECT_EQ(device_name("DESK-01", std::nullopt), "Linux PC (DESK-01)");
  // The first value wins and is cut to 60 characters.
  EXPECT_EQ(device_name(std::string(70, 'x'), std::nullopt), "Linux PC (" + std::string(60, 'x') + ")");
  // A first value that is set but empty gives the bare "Linux PC" and does not fall back to the
  // host name.
  EXPECT_EQ(device_name("", std::string("host")), "Linux PC");  // set but empty: no fallback
  // The fallback is trimmed of surrounding whitespace, and if nothing is left the bare name is
  // used.
  EXPECT_EQ(device_name(std::nullopt, std::string("  box-7\n")), "Linux PC (box-7)");
  EXPECT_EQ(device_name(std::nullopt, std::string(" \n")), "Linux PC");
  EXPECT_EQ(device_name(std::nullopt, std::nullopt), "Linux PC");
  // Characters, not bytes: 61 two-byte letters keep 60.
  std::string accented;
  for (int i = 0; i < 61; ++i) accented += "\xc3\xa9";
  // 61 letters of two bytes each keep 60 letters, which is the first 120 bytes.
  EXPECT_EQ(device_name(accented, std::nullopt), "Linux PC (" + accented.substr(0, 120) + ")");
}

TEST(DeviceName, FromTheSystem) {
  fakes::FakeSystem system;
  system.host_name = " box-7\n";
  EXPECT_EQ(pairing::device_name(system), "Linux PC (box-7)");
  system.variable = "DESK-01";
  EXPECT_EQ(pairing::device_name(system), "Linux PC (DESK-01)");
  // An environment value that is not UTF-8 counts as unset, so the host name is used instead.
  system.variable = "\xff";  // not UTF-8: as if unset
  EXPECT_EQ(pairing::device_name(system), "Linux PC (box-7)");
  system.host_name = "\xc3";
  // An invalid host name with no usable variable leaves the bare name.
  EXPECT_EQ(pairing::device_name(system), "Linux PC");
}

TEST(Pairing, SecretsAreFreshHex) {
  const std::string secret = pairing::make_secret();
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two calls give different secrets.
  EXPECT_NE(secret, pairing::make_secret());
}

TEST(Links, Rule) {
  // An https link is normalised to a lower-case scheme with a trailing slash, and mailto and tel
  // links pass unchanged.
  EXPECT_EQ(links::check_link("HTTPS://example.test").value(), "https://example.test/");
  EXPECT_EQ(links::check_link("mailto:someone@example.test").value(), "mailto:someone@example.test");
  EXPECT_EQ(links::check_link("tel:+441234").value(), "tel:+441234");
  EXPECT_EQ(links::check_link("ftp://example.test/x").error(), "That kind of link can't be opened.");
  EXPECT_EQ(links::check_link("javascript:alert(1)").error(), "That kind of link can't be opened.");
  // Text that is not an absolute URL gets a different sentence from a refused scheme.
  EXPECT_EQ(links::check_link("not a link").error(), "That link is not valid.");
  EXPECT_EQ(links::check_link("/relative").error(), "That link is not valid.");
  // Line breaks inside are dropped, as the page's URL parser drops them.
  EXPECT_EQ(links::check_link("https://a\r\nb").value(), "https://ab/");
}

}  // namespace
}  // namespace kivo::commands
