// Events the native side sends to the page in the main window.
#pragma once

#include <expected>
#include <string>

namespace kivo {

class App;

std::expected<void, std::string> emit_to_main(App& app, const std::string& event);

}  // namespace kivo
