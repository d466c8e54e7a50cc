// The XDG base folders.
#pragma once

#include <filesystem>
#include <optional>

namespace kivo::platform::linux_desktop {

// $XDG_DATA_HOME, else ~/.local/share; none without a home folder.
std::optional<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME, else ~/.config; none without a home folder.
std::optional<std::filesystem::path> config_home();

}  // namespace kivo::platform::linux_desktop
