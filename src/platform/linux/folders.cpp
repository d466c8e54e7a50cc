/*
 * Resolves the XDG data and config folders from the environment and offers them as known folders:
 * local app data is the data home and roaming app data the config home.
 */
#include "platform/linux/folders.h"

#include <cstdlib>
#include <string>

#include "platform/linux/facilities.h"

namespace kivo::platform::linux_desktop {
namespace {

// A relative value is not a valid XDG folder and is ignored, as the base-directory rules say.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* under_home) {
  // An empty value is treated as unset; with XDG_DATA_HOME unset or relative and HOME set to
  // /home/u, the data home is /home/u/.local/share, and with HOME unset or empty it is none.
  const char* value = std::getenv(variable);
  if (value && *value && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / under_home;
}

class XdgFolders final : public KnownFolders {
 public:
  std::optional<std::filesystem::path> local_app_data() override { return data_home(); }
  std::optional<std::filesystem::path> roaming_app_data() override { return config_home(); }
};

}  // namespace

std::optional<std::filesystem::path> data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<XdgFolders>(); }

}  // namespace kivo::platform::linux_desktop
