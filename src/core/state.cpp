/*
 * Looks up the shared application state and derives from it whether pairing is still needed.
 */
#include "core/state.h"

#include "core/app.h"

namespace kivo {

AppState& app_state_of(const App& app) { return app.state<AppState>(); }

bool needs_pairing(App& app) {
  return !app_state_of(app).credentials.with([](const auto& held) { return held.has_value(); });
}

}  // namespace kivo
