// What the fake service's processes share (fake_service_main.cpp, release_server_main.cpp): reading their
// fixtures and serving until they are told to stop.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "fake_service/fake_service.h"

namespace kivo::testing {

std::string read_file(const std::filesystem::path& path);

// Writes ca.pem (the CA to trust) and then port into `state`, so that a reader that finds the port
// finds the CA too; then appends `log_line` of each request to requests.log until SIGTERM or SIGINT.
// Returns the process's exit code.
int serve_until_stopped(FakeService& service, const std::filesystem::path& state,
                        const std::function<std::string(const ReceivedRequest&)>& log_line);

}  // namespace kivo::testing
