/*
 * Reports only whether the build carries an updater section.
 */
#include "commands/update_status.h"

#include "core/app.h"

namespace kivo::commands {

UpdateStatus current_update_status(const App& app) {
  UpdateStatus status;
  status.configured = app.context().updater.has_value();
  return status;
}

}  // namespace kivo::commands
