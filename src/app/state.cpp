/*
 * Returns the App's managed AppState, writable even through a const App.
 */
#include "app/state.h"

#include "app/app.h"

namespace kivo {

AppState& app_state_of(const App& app) { return app.state<AppState>(); }

}  // namespace kivo
