// The main window's two faces: the launcher beside the anchor with the captured insertion target,
// and the settings view centred under the pointer; hiding it, and its own window events.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/target.h"
#include "core/windows.h"
#include "platform/desktop.h"
#include "platform/host.h"

namespace kivo {
class App;
}

namespace kivo::launcher {

using kivo::kMainWindow;
using kivo::kToastWindow;

nlohmann::ordered_json serialize_launcher_mode(LauncherMode mode);

// The executable's file name, a trailing ".exe" (any case) removed, ASCII letters lower-cased.
std::string program_name_from_path(std::string_view path);

// The foreground window of another program as a target; none for no window, a thread id of 0 or
// this very process. With `caret`, a target's text caret is read into it too (none when the
// program tells none); it only serves the placement.
std::optional<InsertTarget> capture_target(App& app,
                                           std::optional<platform::PointerPosition>* caret = nullptr);

// Whether the shortcut's opening captures the foreground window as the insertion target; the tray's
// openings capture nothing.
enum class Capture { Target, Nothing };

void open_launcher(App& app, Capture capture);
// The shortcut's opening, with Capture::Target. The keys typed behind the shortcut would reach the
// window the launcher replaces: the keyboard is held until the launcher has the focus and its page
// is ready (at most 500 ms), then what was held is typed into it; hiding the window ends the hold
// without typing.
void open_launcher_for_shortcut(App& app);
void show_settings(App& app);
void hide_launcher(App& app);
void hide_main_window(App& app);
bool launcher_is_visible(App& app);
std::optional<platform::Monitor> monitor_under_cursor(App& app);
void emit_launcher_open(App& app, LauncherMode mode, bool has_target);
// The page has answered "launcher:open" (its search box reset and focused).
void on_launcher_page_ready(App& app);
void on_main_window_event(App& app, const std::string& label, platform::WindowEvent event);

}  // namespace kivo::launcher

namespace kivo {

// "Quit" from the tray or the page: the single-instance channel goes first, then the running work
// is cancelled and queued work dropped, a pending clipboard restore is put back, and the loop ends
// with exit code 0.
void quit_application(App& app);

}  // namespace kivo
