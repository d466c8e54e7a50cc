// The Linux implementations of the system facilities.
#pragma once

#include <memory>

#include "platform/facilities.h"
#include "platform/host.h"

namespace kivo::platform::linux_desktop {

// Calls the second-launch handler through `host`'s main loop.
std::unique_ptr<SingleInstance> make_single_instance(Host& host, const std::string& identifier);
std::unique_ptr<LaunchAtLogin> make_launch_at_login(const std::string& identifier, const std::string& name);
std::unique_ptr<Opener> make_opener();
std::unique_ptr<CredentialStore> make_credential_store(const std::string& identifier);
std::unique_ptr<KnownFolders> make_known_folders();

}  // namespace kivo::platform::linux_desktop
