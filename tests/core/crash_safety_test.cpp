// Saves killed with SIGKILL at random moments: every file is afterwards a whole old or new
// version, never torn, empty or missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "core/files.h"
#include "core/settings.h"
#include "fakes/fake_platform.h"

namespace kivo::files {
namespace {

// Each trial forks one writer and kills it once, so this is the number of kills for each kind.
constexpr unsigned kTrials = 200;

// One kind of saved file: where it lives, the exact bytes of a given save number, and the function
// that performs that save.
struct Kind {
  const char* name;
  std::filesystem::path (*file)(const std::filesystem::path& root);
  std::string (*version)(unsigned number);  // the bytes of save number `number`
  std::expected<void, std::string> (*save)(const std::filesystem::path& root, unsigned number);
};

// Every version names its number as "#N#", so that what a file holds can be told exactly.
std::string marker(unsigned number) { return "#" + std::to_string(number) + "#"; }

// Reads the number between the first two '#' characters. With no '#' at all, close is also set to
// npos, so one check covers both missing marks. Text between them that is not all digits gives
// nullopt, so a torn file fails the whole-file check.
std::optional<unsigned> marked_number(const std::string& contents) {
  const auto open = contents.find('#');
  const auto close = open == std::string::npos ? open : contents.find('#', open + 1);
  if (close == std::string::npos) return std::nullopt;
  unsigned number = 0;
  const auto digits = std::string_view(contents).substr(open + 1, close - open - 1);
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// Pads the marker line to size bytes with a letter chosen by number % 26, then adds "\nend", so a
// file cut short lacks its ending; for example, number 27 pads with 'b'.
std::string filled(unsigned number, std::size_t size) {
  std::string bytes = marker(number) + "\n";
  bytes.resize(size, static_cast<char>('a' + number % 26));
  return bytes + "\nend";
}

settings::DeviceSettings settings_version(unsigned number) {
  auto settings = settings::device_settings_default();
  // 1 + number % 50 entries make the saved JSON change length between versions; the first entry
  // carries the marker.
  settings.terminal_programs.assign(1 + number % 50, "terminal");
  settings.terminal_programs.front() = marker(number);
  return settings;
}

const Kind kKinds[] = {
    {"settings", [](const std::filesystem::path& root) { return root / "settings.json"; },
     [](unsigned number) { return settings::serialize_device_settings(settings_version(number)); },
     [](const std::filesystem::path& root, unsigned number) {
       return settings::save_device_settings(root, settings_version(number));
     }},
    {"cache file", [](const std::filesystem::path& root) { return root / "index.json"; },
     [](unsigned number) { return filled(number, 256 * 1024); },
     [](const std::filesystem::path& root, unsigned number) {
       return write_atomically(root, "index.json", filled(number, 256 * 1024));
     }},
    {"document",
     [](const std::filesystem::path& root) { return root / "c1" / "d1" / "Price list (2024).pdf"; },
     [](unsigned number) { return filled(number, 256 * 1024); },
     [](const std::filesystem::path& root, unsigned number) {
       return write_file_atomically(root / "c1" / "d1", "Price list (2024).pdf", filled(number, 256 * 1024));
     }},
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Saves versions first + 1, first + 2, ... until killed; says "ready" on the pipe after the first.
[[noreturn]] void save_until_killed(const Kind& kind, const std::filesystem::path& root, unsigned first,
                                    int ready) {
  // Starting above first keeps each writer's numbers apart from those of earlier trials, since the
  // caller passes (trial + 1) × 1,000,000.
  for (unsigned number = first + 1;; ++number) {
    // Exit code 3 marks a failed save, which the parent reports because the writer was not killed.
    if (!kind.save(root, number)) _exit(3);
    if (number == first + 1) {
      // The parent waits for this byte, so the kill comes only once the writer has finished a save
      // in its loop; the byte's value is not used.
      [[maybe_unused]] const auto said = ::write(ready, "r", 1);
    }
  }
}

class CrashSafety : public ::testing::TestWithParam<Kind> {};

TEST_P(CrashSafety, AKilledSaveLeavesTheOldOrTheNewFile) {
  const Kind& kind = GetParam();
  fakes::TempDir temp;
  const auto root = temp.path();
  // Version 0 exists before any kill, so a missing or empty file later means a save destroyed it.
  ASSERT_TRUE(kind.save(root, 0).has_value());
  std::mt19937 random(std::random_device{}());
  unsigned interrupted = 0;  // kills that left a temporary file: they landed inside a save
  for (unsigned trial = 0; trial < kTrials; ++trial) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child never returns from here: it saves until it is killed or exits.
    if (writer == 0) save_until_killed(kind, root, (trial + 1) * 1'000'000, ready[1]);
    ::close(ready[1]);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1) << "the writer stopped before its first save";
    ::close(ready[0]);
    // The kill lands anywhere within the next saves: in the write, the sync or the rename.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // A writer that ended on its own failed to save; only death by the signal is expected.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed to save (exit " << WEXITSTATUS(status) << ")";

    const auto contents = read_all(kind.file(root));
    ASSERT_FALSE(contents.empty()) << kind.name << " missing or empty after trial " << trial;
    const auto number = marked_number(contents);
    // The file must equal exactly the bytes of the version its marker names, which rules out a mix
    // of two versions.
    const bool whole = number && contents == kind.version(*number);
    ASSERT_TRUE(whole) << kind.name << " torn after trial " << trial << ": " << contents.substr(0, 80);
    // Temporaries left by a kill in mid-save are counted and removed, so they do not pile up
    // across trials.
    for (const auto& entry : std::filesystem::directory_iterator(kind.file(root).parent_path())) {
      if (entry.path().filename().string().ends_with(".tmp")) {
        ++interrupted;
        std::filesystem::remove(entry.path());
      }
    }
  }
  // At least one kill must land inside a save, or the trials would show nothing about interrupted
  // saves.
  EXPECT_GT(interrupted, 0u) << "no kill landed inside a save";
}

// Spaces in the kind names become underscores, because test names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, CrashSafety, ::testing::ValuesIn(kKinds), [](const auto& info) {
  std::string name = info.param.name;
  std::ranges::replace(name, ' ', '_');
  return name;
});

}  // namespace
}  // namespace kivo::files
