// The toast: a short notice at the bottom of the screen that never takes the focus and hides
// itself 4.2 s after the newest one.
#pragma once

#include <string>

namespace kivo {
class App;
}

namespace kivo::launcher {

// How the toast page colours the notice.
enum class ToastTone { Info, Error };

// Callable from any thread: the window work runs on the main loop.
void show_toast(App& app, const std::string& message, ToastTone tone);

}  // namespace kivo::launcher
