// The system facts as a POSIX system keeps them: files under /etc, the environment and extended
// attributes.
#pragma once

#include <memory>

#include "platform/system.h"

namespace kivo::platform::posix {

std::unique_ptr<System> make_system();

}  // namespace kivo::platform::posix
