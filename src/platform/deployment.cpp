// The shipped program's deployment: the build's own service, release channel and version, the
// system's trust store and package tool. This file holds nothing else (see deployment.h).
#include "platform/deployment.h"

namespace kivo::platform {

DeploymentOverrides deployment_overrides() { return {}; }

}  // namespace kivo::platform
