#include "launcher/launcher.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/app.h"
#include "core/state.h"
#include "core/text.h"
#include "launcher/clipboard.h"
#include "launcher/placement.h"

namespace kivo::launcher {
namespace {

// A focus loss while the panel is still coming up belongs to the showing itself.
constexpr std::chrono::milliseconds kFocusLossGuard{400};
constexpr std::chrono::milliseconds kKeyboardHoldLimit{500};
constexpr std::chrono::milliseconds kFocusCheckInterval{10};

// Which hold a pending focus check belongs to: each hold and each release moves it on.
struct KeyboardHold {
  static constexpr const char* kManagedName = "kivo::launcher::KeyboardHold";
  std::uint64_t generation = 0;
  bool held = false;
  // The window manager has given the launcher the focus during this hold.
  bool focused = false;
};

platform::Desktop& desktop(App& app) { return *app.platform().desktop; }

bool ends_with_exe(std::string_view name) {
  constexpr std::string_view kExe = ".exe";
  return name.size() >= kExe.size() &&
         text::equals_ignoring_ascii_case(name.substr(name.size() - kExe.size()), kExe);
}

std::optional<Point> whole_pixels(const std::optional<platform::PointerPosition>& position) {
  if (!position) return std::nullopt;
  return Point{to_pixels(position->x), to_pixels(position->y)};
}

std::optional<Point> pointer_anchor(App& app) { return whole_pixels(desktop(app).pointer()); }

std::optional<platform::Monitor> monitor_for(App& app, const std::optional<Point>& point) {
  if (point)
    if (auto monitor = desktop(app).monitor_at(point->x, point->y)) return monitor;
  return desktop(app).primary_monitor();
}

void place_launcher(App& app, const std::optional<platform::PointerPosition>& caret) {
  auto& host = app.host();
  // The caret of the captured window when it tells one; the pointer stands in for it.
  const auto anchor = caret ? whole_pixels(caret) : pointer_anchor(app);
  const auto monitor = monitor_for(app, anchor);
  if (monitor)
    host.move_window(kMainWindow, launcher_position(*monitor, anchor));
  else
    host.center_window(kMainWindow);
}

void show_and_focus_main(App& app) {
  app.host().show_window(kMainWindow);
  app.host().focus_window(kMainWindow);
}

KeyboardHold& keyboard_hold(App& app) {
  if (!app.try_state<KeyboardHold>()) app.manage(std::make_shared<KeyboardHold>());
  return app.state<KeyboardHold>();
}

void release_held_keys(App& app, platform::HeldKeys keys) {
  auto& hold = keyboard_hold(app);
  ++hold.generation;
  hold.held = false;
  desktop(app).release_keyboard(keys);
}

bool launcher_has_focus(App& app) {
  const auto window = desktop(app).foreground_window();
  return window && window->process_id != 0 && window->process_id == desktop(app).own_process_id();
}

// The page answers "launcher:open" once its search box is reset and focused; keys typed before
// that would be lost.
bool page_is_ready(App& app) { return !app.state<AppState>().shown_at.get(); }

// The window event of the focus arrives only once the hold is over, so the focus is asked for.
void release_once_ready(App& app, std::uint64_t generation, std::chrono::steady_clock::time_point limit) {
  desktop(app).run_after(kFocusCheckInterval, [&app, generation, limit] {
    if (keyboard_hold(app).generation != generation) return;
    if ((page_is_ready(app) && launcher_has_focus(app)) || desktop(app).now() >= limit)
      release_held_keys(app, platform::HeldKeys::Replay);
    else
      release_once_ready(app, generation, limit);
  });
}

bool showing_is_old_enough(App& app) {
  const auto shown_at = app.state<AppState>().shown_at.get();
  if (!shown_at) return true;
  const auto elapsed = std::max(desktop(app).now() - *shown_at, std::chrono::steady_clock::duration::zero());
  return elapsed > kFocusLossGuard;
}

void hold_keys_for_launcher(App& app) {
  if (!desktop(app).hold_keyboard()) return;
  auto& hold = keyboard_hold(app);
  hold.held = true;
  hold.focused = false;
  release_once_ready(app, ++hold.generation, desktop(app).now() + kKeyboardHoldLimit);
}

// The target and its caret are read before a hold takes the keyboard, and the hold is asked for
// before the window is shown: the server answers it at once then, and only slowly while it maps the
// window.
void open_launcher_face(App& app, Capture capture, bool hold_keys) {
  const auto shown_at = desktop(app).now();
  std::optional<platform::PointerPosition> caret;
  auto target = capture == Capture::Target ? capture_target(app, &caret) : std::nullopt;
  const bool has_target = target.has_value();
  auto& state = app.state<AppState>();
  state.target.set(std::move(target));
  state.mode.set(LauncherMode::Launcher);
  state.shown_at.set(shown_at);

  auto& host = app.host();
  if (!host.has_window(kMainWindow)) return;
  if (hold_keys) hold_keys_for_launcher(app);
  host.resize_window(kMainWindow, kLauncherSize);
  place_launcher(app, caret);
  show_and_focus_main(app);
  emit_launcher_open(app, LauncherMode::Launcher, has_target);
}

}  // namespace

nlohmann::ordered_json serialize_launcher_mode(LauncherMode mode) { return launcher_mode_name(mode); }

std::string program_name_from_path(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (ends_with_exe(name)) name.remove_suffix(4);
  return text::ascii_lowercase(name);
}

std::optional<InsertTarget> capture_target(App& app, std::optional<platform::PointerPosition>* caret) {
  const auto window = desktop(app).foreground_window();
  if (!window || window->thread_id == 0) return std::nullopt;
  // Process id 0 means the owner is unknown, which is still somebody else's window.
  if (window->process_id != 0 && window->process_id == desktop(app).own_process_id()) return std::nullopt;
  if (caret) *caret = desktop(app).caret(*window);
  return InsertTarget{
      .program = program_name_from_path(window->executable_path.value_or("")),
      .window_class = window->window_class,
      .window = window->window,
      .process_id = window->process_id,
      .thread_id = window->thread_id,
  };
}

void open_launcher(App& app, Capture capture) { open_launcher_face(app, capture, false); }

void open_launcher_for_shortcut(App& app) { open_launcher_face(app, Capture::Target, true); }

void show_settings(App& app) {
  auto& state = app.state<AppState>();
  state.target.set(std::nullopt);
  state.mode.set(LauncherMode::Settings);
  state.shown_at.set(desktop(app).now());

  auto& host = app.host();
  if (!host.has_window(kMainWindow)) return;
  host.resize_window(kMainWindow, kSettingsSize);
  if (const auto monitor = monitor_under_cursor(app))
    host.move_window(kMainWindow, settings_position(*monitor));
  else
    host.center_window(kMainWindow);
  show_and_focus_main(app);
  emit_launcher_open(app, LauncherMode::Settings, false);
}

void hide_launcher(App& app) {
  app.state<AppState>().target.take();
  hide_main_window(app);
  (void)app.host().emit("launcher:hidden", nullptr, std::string(kMainWindow));
}

void hide_main_window(App& app) {
  release_held_keys(app, platform::HeldKeys::Drop);
  if (app.host().has_window(kMainWindow)) app.host().hide_window(kMainWindow);
}

bool launcher_is_visible(App& app) {
  if (app.state<AppState>().mode.get() != LauncherMode::Launcher) return false;
  return app.host().has_window(kMainWindow) && app.host().is_visible(kMainWindow);
}

std::optional<platform::Monitor> monitor_under_cursor(App& app) {
  return monitor_for(app, pointer_anchor(app));
}

void emit_launcher_open(App& app, LauncherMode mode, bool has_target) {
  nlohmann::ordered_json payload;
  payload["mode"] = serialize_launcher_mode(mode);
  payload["hasTarget"] = has_target;
  (void)app.host().emit("launcher:open", payload, std::string(kMainWindow));
}

void on_launcher_page_ready(App& app) {
  // An answer that comes after the focus ends the hold now; one that comes first leaves it to the
  // focus (on_main_window_event). The focus is known from its window event: asking the server for
  // it would cost round trips while the server is busy showing the window.
  const auto& hold = keyboard_hold(app);
  if (hold.held && hold.focused) release_held_keys(app, platform::HeldKeys::Replay);
}

void on_main_window_event(App& app, const std::string& label, platform::WindowEvent event) {
  if (label != kMainWindow) return;
  switch (event) {
    case platform::WindowEvent::CloseRequested:
      hide_launcher(app);
      return;
    case platform::WindowEvent::FocusLost: {
      keyboard_hold(app).focused = false;
      const bool launcher_face = app.state<AppState>().mode.get() == LauncherMode::Launcher;
      if (launcher_face && showing_is_old_enough(app) && launcher_is_visible(app)) hide_launcher(app);
      return;
    }
    case platform::WindowEvent::Focused:
      if (page_is_ready(app))
        release_held_keys(app, platform::HeldKeys::Replay);
      else
        keyboard_hold(app).focused = keyboard_hold(app).held;
      return;
  }
}

}  // namespace kivo::launcher

namespace kivo {

void quit_application(App& app) {
  app.platform().single_instance->release();
  app.begin_closing();
  launcher::flush_pending_clipboard_restore(app);
  app.host().exit(0);
}

}  // namespace kivo
