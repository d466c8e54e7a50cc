// The window captured when the launcher opened, and what the main window shows.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::launcher {

struct InsertTarget {
  std::string program;  // executable file name without ".exe", ASCII lower-cased
  std::string window_class;
  std::uint64_t window = 0;
  std::uint32_t process_id = 0;  // 0: unknown
  std::uint64_t thread_id = 0;   // 0: no target
};

enum class LauncherMode : std::uint8_t { Launcher = 0, Settings = 1 };

inline const char* launcher_mode_name(LauncherMode mode) {
  return mode == LauncherMode::Settings ? "settings" : "launcher";
}

}  // namespace kivo::launcher
