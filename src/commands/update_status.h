// What the native side knows about self-update right now, shared by `update_status` and the
// support details.
#pragma once

#include <optional>
#include <string>

namespace kivo {
class App;
}

namespace kivo::commands {

struct UpdateStatus {
  bool configured = false;  // the build carries an updater section
  bool managed = false;     // installed from an MSI package: IT updates it
  bool available = false;   // a downloaded update waits for a restart
  std::optional<std::string> version;
};

// No updater is built in yet: nothing is managed, nothing pending.
UpdateStatus current_update_status(const App& app);

}  // namespace kivo::commands
