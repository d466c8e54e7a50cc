// The support details: the facts about this installation that a user pastes into a message to
// support, gathered into one text by `copy_support_details`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "updates/updates.h"

namespace kivo::platform {
class System;
}

namespace kivo::support {

inline constexpr std::size_t kLogTailLines = 40;
inline constexpr std::size_t kLongestSyncText = 200;  // bytes of UTF-8

// The page's catalog line, when it is short enough and a single line.
std::optional<std::string> usable_sync_text(const std::optional<std::string>& sync);

// From the text of an os-release file: PRETTY_NAME, else NAME and VERSION_ID, else "Linux".
std::string linux_description(std::string_view os_release);
// The running system's description, from its release file.
std::string system_description(platform::System& system);

// The text after "Updates: ".
std::string updates_text(const updates::UpdateStatus& status);

// The text split at line feeds, a CR before each removed; nothing follows a final line feed.
std::vector<std::string> split_lines(std::string_view text);
// The last lines of kivo.log, preceded by kivo.old.log when kivo.log alone has too few.
std::vector<std::string> log_tail(const std::filesystem::path& log_dir);

struct SupportFacts {
  std::string version;
  std::string install_kind;
  std::string system;
  std::string architecture;          // as the kernel names it
  std::optional<std::string> email;  // of the held credential; the token never comes here
  std::string server;
  std::optional<std::string> sync;
  settings::DeviceSettings settings;
  bool launch_at_login = false;
  updates::UpdateStatus updates;
  std::vector<std::string> log_lines;
};

// The whole text, lines joined with a line feed and no line feed at the end.
std::string support_text(const SupportFacts& facts);

}  // namespace kivo::support
