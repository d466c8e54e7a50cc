/*
 * Covers error reports from building to upload. build_error_report cleans the name, code and
 * frames, and the report then becomes a one-line summary, a crash record for crash.json or an
 * upload body. The crash hook writes crash.json when a fatal signal or fatal() ends the process.
 * At the next start, report_previous_crash reads that record, deletes it and sends it.
 * send_error_report uploads through the App's task pool, with each distinct report key sent only
 * once and no more than five keys in all. Tests with a service fixture wait for the uploads or end
 * the App, because the uploads run as tasks.
 */
#include "service/error_reports.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "core/fatal.h"
#include "core/files.h"
#include "fake_service/service_app.h"
#include "fakes/fake_platform.h"
#include "service/crash.h"

namespace kivo::reports {
namespace {

using testing::reply;

TEST(ErrorReportCleaning, Rules) {
  const auto kept =
      build_error_report("error", "TypeError", "network/timeout", {"at render (main:10:5)", "x"});
  EXPECT_EQ(kept.name, "TypeError");
  EXPECT_EQ(kept.code, "network/timeout");
  EXPECT_EQ(kept.frames, (std::vector<std::string>{"at render (main:10:5)", "x"}));
  EXPECT_EQ(kept.platform, "linux");
  // A code such as "E_FAIL" is dropped, while "network/timeout" above is kept.
  EXPECT_EQ(build_error_report("error", "E", "E_FAIL", {}).code, std::nullopt);
  // A name that fails the rule becomes "Error", as happens here to a leading digit and below to
  // more than 60 characters.
  EXPECT_EQ(build_error_report("error", "1abc", std::nullopt, {}).name, "Error");
  EXPECT_EQ(build_error_report("error", std::string(60, 'a'), std::nullopt, {}).name, std::string(60, 'a'));
  EXPECT_EQ(build_error_report("error", std::string(61, 'a'), std::nullopt, {}).name, "Error");
  // Each frame here breaks a rule (a non-ASCII byte, a tab, empty text, more than 200 characters),
  // so none is kept.
  EXPECT_TRUE(
      build_error_report("error", "E", std::nullopt, {"caf\xc3\xa9", "a\tb", "", std::string(201, 'f')})
          .frames.empty());
  std::vector<std::string> frames;
  for (int i = 0; i < 25; ++i) frames.push_back("f" + std::to_string(i));
  const auto capped = build_error_report("error", "E", std::nullopt, frames);
  // Of 25 frames only the first 20 are kept, which makes f19 the last.
  ASSERT_EQ(capped.frames.size(), 20u);
  EXPECT_EQ(capped.frames.back(), "f19");
}

TEST(ErrorReportForms, SummaryRecordAndUpload) {
  const auto report = build_error_report("error", "TypeError", "net", {"at a", "at b"});
  EXPECT_EQ(format_error_report(report), "TypeError (net) at a");
  // With no code and no frames, the summary is the name and a trailing space.
  EXPECT_EQ(format_error_report(build_error_report("error", "E", std::nullopt, {})), "E ");
  EXPECT_EQ(
      serialize_crash_record(report),
      R"({"app":"desktop","version":")" KIVO_VERSION
      R"(","platform":"linux","kind":"error","name":"TypeError","code":"net","frames":["at a","at b"]})");
  // Upload keys come out in alphabetical order, and an absent code writes no key at all.
  EXPECT_EQ(
      serialize_upload(build_error_report("crash", "panic", std::nullopt, {"at x"})),
      R"({"app":"desktop","frames":["at x"],"kind":"crash","name":"panic","platform":"linux","version":")" KIVO_VERSION
      R"("})");
  EXPECT_EQ(parse_crash_record(serialize_crash_record(report)), report);
  // A record without frames does not parse.
  EXPECT_EQ(
      parse_crash_record(R"({"app":"desktop","version":"1","platform":"linux","kind":"crash","name":"n"})"),
      std::nullopt);
}

TEST(CrashLocation, LastThreePieces) {
  EXPECT_EQ(crash::location_text("/work/main/src/app/run.cpp", 12, 5), "at src/app/run.cpp:12:5");
  EXPECT_EQ(crash::location_text("C:\\k\\src\\a.cpp", 1, 2), "at k/src/a.cpp:1:2");
  EXPECT_EQ(crash::location_text("a.cpp", 3, 4), "at a.cpp:3:4");
}

class ErrorSenderTest : public testing::ServiceAppTest {
 protected:
  // Uploads run as tasks: wait (bounded) until the service has seen `count` of them.
  std::size_t wait_uploads(std::size_t count) {
    // 500 waits of 10 ms cap the wait at about five seconds.
    for (int i = 0; i < 500 && service.received().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return service.received().size();
  }
  // Ends the App, whose task pool finishes every queued upload first: what the service has seen
  // afterwards is all it will ever see.
  std::size_t uploads_once_idle() {
    fake.app.reset();
    return service.received().size();
  }
  SentReports sent;
};

TEST_F(ErrorSenderTest, AtMostFiveDistinctKeysWhileAllowed) {
  service.script("POST", "/desktop/v1/client-error", reply(500));
  // Six distinct names and then a repeat of E0 produce five uploads, even though every upload gets
  // a 500 reply.
  for (int i = 0; i < 6; ++i)
    send_error_report(app(), build_error_report("error", "E" + std::to_string(i), std::nullopt, {}), sent);
  send_error_report(app(), build_error_report("error", "E0", std::nullopt, {}), sent);
  EXPECT_EQ(wait_uploads(5), 5u);
  // The count after the pool has drained is still five, so no late upload followed.
  EXPECT_EQ(uploads_once_idle(), 5u);
  const auto first = service.received().at(0);
  // Reports are sent without a bearer token.
  EXPECT_EQ(first.header("authorization"), std::nullopt);
  EXPECT_EQ(first.header("content-type"), "application/json");
}

TEST_F(ErrorSenderTest, ReportErrorLogsButSendsNothingWhenOff) {
  auto settings = state.settings.get();
  settings.error_reports = false;
  state.settings.set(settings);
  const auto answer =
      commands::report_error(app(), commands::Json{{"error", {{"name", "TypeError"}, {"frames", {"at a"}}}}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  // Input that lacks frames is refused with the serde-style message that names the field.
  EXPECT_TRUE(commands::report_error(app(), commands::Json{{"error", {{"name", "E"}}}})
                  .error()
                  .get<std::string>()
                  .find("missing field `frames`") != std::string::npos);
  // With reports off, the call still returns null and nothing is uploaded.
  EXPECT_EQ(uploads_once_idle(), 0u);
}

// Without a fixture, as the death tests fork: the loopback service's threads must not be running.
TEST(CrashRecord, ASignalLeavesARecordThatASecondCrashKeeps) {
  const fakes::TempDir home;
  const auto log_dir = home.path() / "logs";
  std::filesystem::create_directories(log_dir);
  // A raised SIGSEGV writes a crash record with kind "crash", name "panic" and a single
  // unknown-place frame.
  EXPECT_EXIT(
      {
        crash::install_crash_hook(log_dir, -1);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto record = files::read_file_in_dir(log_dir, "crash.json", files::kSmallFileBytes).value();
  ASSERT_TRUE(record);
  const auto parsed = parse_crash_record(*record);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->frames, std::vector<std::string>{"at an unknown place"});
  EXPECT_EQ(parsed->kind, "crash");
  EXPECT_EQ(parsed->name, "panic");

  // A second crash with a record already on disk leaves the first record as it was.
  EXPECT_EXIT(
      {
        crash::install_crash_hook(log_dir, -1);
        fatal("broken");
      },
      ::testing::KilledBySignal(SIGABRT), "crashed in thread");
  EXPECT_EQ(files::read_file_in_dir(log_dir, "crash.json", files::kSmallFileBytes).value(), record);
}

// The record a crash left is sent at the next start and removed.
TEST_F(ErrorSenderTest, PreviousCrashRecordIsSentAndRemoved) {
  const auto log_dir = state.log_dir;
  std::filesystem::create_directories(log_dir);
  // Writes the record a crash would have left.
  std::ofstream(log_dir / "crash.json")
      << serialize_crash_record(build_error_report("crash", "panic", std::nullopt, {"at an unknown place"}));
  service.script("POST", "/desktop/v1/client-error", reply(204));
  crash::report_previous_crash(app());
  // The record is removed before the upload finishes, and the upload is then awaited.
  EXPECT_FALSE(std::filesystem::exists(log_dir / "crash.json"));
  ASSERT_EQ(wait_uploads(1), 1u);
  const auto sent_body = nlohmann::json::parse(service.received().at(0).body);
  EXPECT_EQ(sent_body["kind"], "crash");
  EXPECT_EQ(sent_body["name"], "panic");
  EXPECT_EQ(sent_body["frames"], nlohmann::json::array({"at an unknown place"}));
}

TEST(CrashRecord, FatalRecordsItsLocationAndBadRecordsAreDropped) {
  const fakes::TempDir home;
  const auto log_dir = home.path() / "logs";
  std::filesystem::create_directories(log_dir);
  EXPECT_EXIT(
      {
        crash::install_crash_hook(log_dir, -1);
        fatal("broken");
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const auto record = parse_crash_record(
      files::read_file_in_dir(log_dir, "crash.json", files::kSmallFileBytes).value().value());
  ASSERT_TRUE(record);
  // fatal() records the source location relative to the repository, such as "at
  // tests/service/error_reports_test.cpp:".
  EXPECT_TRUE(record->frames.at(0).starts_with("at tests/service/error_reports_test.cpp:"))
      << record->frames.at(0);

  std::ofstream(log_dir / "crash.json")
      << R"({"app":"desktop","version":"1","platform":"linux","kind":"crash","name":"n"})";
  // A record without frames is dropped, and its file is removed as well.
  EXPECT_EQ(crash::take_previous_crash_record(log_dir), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(log_dir / "crash.json"));
  std::ofstream(log_dir / "crash.json")
      << R"({"app":"x","version":"1","platform":"w","kind":"k","name":"N","code":"c","frames":["at f"]})";
  // A parseable record from another app, platform or kind is rebuilt as a desktop crash, and its
  // code is dropped.
  const auto rebuilt = crash::take_previous_crash_record(log_dir);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->code, std::nullopt);
  EXPECT_EQ(rebuilt->kind, "crash");
  EXPECT_EQ(rebuilt->app, "desktop");
}

}  // namespace
}  // namespace kivo::reports
