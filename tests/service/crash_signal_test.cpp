#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "core/files.h"
#include "core/log.h"
#include "fakes/fake_platform.h"
#include "platform/runtime.h"
#include "service/crash.h"
#include "service/error_reports.h"

namespace kivo::crash {
namespace {

volatile int never = -1;

// Recurses until the stack runs out; the frame keeps the compiler from turning it into a loop.
[[gnu::noinline]] int overflow_stack(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == never) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

void crash_in(const std::filesystem::path& log_dir, bool on_worker) {
  const auto log_file = log::rotate_and_open_log(log_dir);
  install_crash_hook(log_dir, log_file ? log_file->fd() : -1);
  if (!on_worker) {
    overflow_stack(0);
    return;
  }
  platform::WorkerPool pool("crash", 1);
  pool.spawn([] { overflow_stack(0); });
}

// A stack overflow on the main thread or a worker still leaves the crash record, and the signal's
// line reaches kivo.log as well as standard error.
TEST(FatalSignal, StackOverflowLeavesTheRecordAndTheLogLine) {
  for (const bool on_worker : {false, true}) {
    fakes::TempDir temp;
    const auto log_dir = temp.path();
    EXPECT_EXIT(crash_in(log_dir, on_worker), ::testing::KilledBySignal(SIGSEGV),
                "crashed on a fatal signal");
    const auto record = files::read_file_in_dir(log_dir, "crash.json", files::kSmallFileBytes).value();
    ASSERT_TRUE(record) << "on a worker: " << on_worker;
    EXPECT_EQ(reports::parse_crash_record(*record)->frames, std::vector<std::string>{"at an unknown place"});
    EXPECT_NE(read_all(log_dir / "kivo.log").find("[ERROR] crashed on a fatal signal\n"), std::string::npos)
        << "on a worker: " << on_worker;
  }
}

}  // namespace
}  // namespace kivo::crash
