// The launcher's tray, toast and Quit as the updates use them: start-up hands these over, since the
// updates sit beside the launcher and cannot reach it themselves.
#pragma once

#include "core/app.h"
#include "updates/updates.h"

namespace kivo {

updates::UpdateHooks launcher_update_hooks(App& app);

}  // namespace kivo
