#include "platform/platform.h"

namespace kivo::platform {

Platform make_desktop_platform(const context::AppContext&) { return {}; }

}  // namespace kivo::platform
