// Launch at login through an XDG autostart entry that runs this executable.
#include <sstream>

#include "platform/files.h"
#include "platform/linux/facilities.h"
#include "platform/linux/folders.h"

namespace kivo::platform::linux_desktop {
namespace {

// One argument of an Exec line: quoted when it holds a reserved character, with the quoting
// escapes first and the string-value escape of backslashes after; "%" is doubled (field codes).
std::string exec_argument(const std::string& argument) {
  // Any of these characters forces quoting of the whole argument; an empty argument is quoted too,
  // as "".
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  for (const char c : argument) {
    // For `a b$c` the first pass gives `a b\$c`; the space forces quoting, and doubling its
    // backslash gives `"a b\\$c"`.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // '%' is doubled whether or not the argument is quoted: "50%" becomes "50%%".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  // Without reserved characters the first pass changed only '%', so the argument goes in bare.
  if (argument.find_first_of(reserved) == std::string::npos && !argument.empty()) return quoted;
  std::string escaped;
  for (const char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return "\"" + escaped + "\"";
}

// Through the one atomic write, so the entry is either the old or the new one.
std::expected<void, std::string> write_entry(const std::filesystem::path& target, const std::string& text) {
  const auto written = replace_file_atomically(target.parent_path(), target.filename().string(), text);
  if (written) return {};
  // A folder failure gets its own message naming the folder.
  if (written.error().step == AtomicWriteFailure::Step::CreateFolder) {
    return std::unexpected("Could not create " + target.parent_path().string() + ": " +
                           written.error().error.message() + ".");
  }
  return std::unexpected("Could not write the autostart entry: " + written.error().error.message() + ".");
}

class AutostartEntry final : public LaunchAtLogin {
 public:
  AutostartEntry(const std::string& identifier, const std::string& name)
      : identifier_(identifier), name_(name) {}

  void configure(const std::vector<std::string>& arguments) override { arguments_ = arguments; }

  std::expected<void, std::string> enable() override {
    const auto file = entry_path();
    if (!file) return std::unexpected("The autostart folder cannot be found.");
    std::error_code error;
    // The /proc/self/exe link gives this executable's resolved path.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("The program's own path cannot be read: " + error.message() + ".");
    const std::string exec = exec_line(executable.string());
    // exec_argument quotes but keeps line feeds, and a line feed would split the Exec line, so
    // such a path is refused.
    if (exec.find('\n') != std::string::npos)
      return std::unexpected("The program's path cannot go in an autostart entry.");
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=" << name_ << "\nIcon=" << identifier_
          << "\nExec=" << exec << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return write_entry(*file, entry.str());
  }

  std::expected<void, std::string> disable() override {
    const auto file = entry_path();
    if (!file) return std::unexpected("The autostart folder cannot be found.");
    std::error_code error;
    // Removing an absent file reports no error, so disabling an entry that does not exist
    // succeeds.
    std::filesystem::remove(*file, error);
    if (error) return std::unexpected("Could not remove " + file->string() + ": " + error.message() + ".");
    return {};
  }

  // Enabled when the entry exists and is not switched off with Hidden=true.
  std::expected<bool, std::string> is_enabled() override {
    const auto file = entry_path();
    if (!file) return std::unexpected("The autostart folder cannot be found.");
    constexpr std::size_t kMaxEntryBytes = 64 * 1024;
    const auto text = read_regular_file(*file, kMaxEntryBytes);
    // A read error, a missing entry or one over 64 KiB all count as not enabled.
    if (!text || !*text) return false;
    std::istringstream in(**text);
    for (std::string line; std::getline(in, line);) {
      // Only the exact line matches; "Hidden = true" or a trailing space does not switch the entry
      // off.
      if (line == "Hidden=true") return false;
    }
    return true;
  }

 private:
  std::optional<std::filesystem::path> entry_path() const {
    const auto config = config_home();
    if (!config) return std::nullopt;
    // For identifier "app" this is <config>/autostart/app.desktop.
    return *config / "autostart" / (identifier_ + ".desktop");
  }

  std::string exec_line(const std::string& executable) const {
    std::string line = exec_argument(executable);
    // The arguments come from configure(); before it is called the line holds only the executable.
    for (const auto& argument : arguments_) line += " " + exec_argument(argument);
    return line;
  }

  std::string identifier_;
  std::string name_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<LaunchAtLogin> make_launch_at_login(const std::string& identifier, const std::string& name) {
  return std::make_unique<AutostartEntry>(identifier, name);
}

}  // namespace kivo::platform::linux_desktop
