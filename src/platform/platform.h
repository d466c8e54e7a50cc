// The set of platform services one process runs with. The Linux backend builds the real set, the
// tests a fake one.
#pragma once

#include <memory>

#include "platform/clipboard.h"
#include "platform/context/context.h"
#include "platform/desktop.h"
#include "platform/facilities.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/proxy.h"
#include "platform/system.h"

namespace kivo::platform {

struct Platform {
  std::unique_ptr<Host> host;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<LaunchAtLogin> launch_at_login;
  std::unique_ptr<Opener> opener;
  std::unique_ptr<CredentialStore> credentials;
  std::unique_ptr<KnownFolders> folders;
  std::unique_ptr<System> system;
  std::unique_ptr<Desktop> desktop;
  std::unique_ptr<Input> input;
  std::unique_ptr<Clipboard> clipboard;
  // Optional: without it every client follows the proxy environment variables alone.
  std::unique_ptr<ProxyResolver> proxy;
};

// First thing in main, before any thread starts: sets the environment switches that the backend's
// libraries read once at start-up (platform/environment.h).
void prepare_process_environment();

// The real desktop backend of this build. The host serves the context's assets and enforces its
// permission table before any command reaches the product's handler.
Platform make_desktop_platform(const context::AppContext& context);

}  // namespace kivo::platform
