// The desktop host: the main-thread event loop, the windows with their webviews, the bridge between
// page and native code, and the tray. Product code talks only to this interface; the Linux backend
// implements it with GTK and WebKitGTK, the tests with a scripted fake.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Everything a window is created from. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;  // path inside the embedded assets, e.g. "index.html#/toast"
  std::string title;
  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool focus_on_show = true;  // the window (and its webview) takes the focus when shown
  bool activatable = true;    // false: a no-activate window, never focused by clicks either
};

enum class WindowEvent { Focused, FocusLost, CloseRequested };

// The one-shot answer channel of a command call. Copies share one answer; whichever copy answers
// first wins, later answers are dropped. Safe to use from any thread: the host delivers the answer
// on the main thread. A call whose last copy goes away unanswered is rejected, so the page never
// waits forever.
class Responder {
 public:
  using Sink = std::function<void(bool ok, const nlohmann::ordered_json& value)>;

  explicit Responder(Sink sink);
  void resolve(const nlohmann::ordered_json& result) const;
  void reject(const nlohmann::ordered_json& error) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The bridge's message text with every escaped lone surrogate ("\ud800" without its pair, as
// JavaScript writes a text cut inside a pair) replaced by "\ufffd", which a strict parser accepts.
std::string mend_lone_surrogate_escapes(std::string_view json);

// A command call from a page, as the host hands it to the dispatcher.
struct CommandCall {
  std::string name;
  nlohmann::ordered_json args;  // always an object
  std::string window;           // label of the calling window, taken from the view that sent the message
  Responder responder;
};

// Returns true when it took the call over (and answers it exactly once), false to leave it to the
// host, which rejects it as an unknown command.
using CommandHandler = std::function<bool(CommandCall& call)>;
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent event)>;

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

// What the backend worked around (a fallback it took); the caller logs it.
using TrayWarningHandler = std::function<void(const std::string& warning)>;

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  TrayWarningHandler on_warning;
};

// A warning or an error the page wrote to its console, as its text.
enum class PageConsoleLevel { Warn, Error };
using PageConsoleHandler = std::function<void(PageConsoleLevel level, const std::string& text)>;

using TrayMenuHandler = std::function<void(const std::string& item_id)>;
using TrayClickHandler = std::function<void()>;

class Host {
 public:
  virtual ~Host() = default;

  // Runs the event loop on the calling (main) thread; `on_ready` runs once when the loop is ready.
  // Returns only after exit() with its code.
  virtual int run(std::function<void()> on_ready) = 0;
  // Queues work for the main thread; callable from any thread, also before run().
  virtual void post_to_main(std::function<void()> work) = 0;
  // Ends the loop; run() returns `code`.
  virtual void exit(int code) = 0;

  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  // The pages' console warnings and errors, on the main thread. A backend whose pages cannot pass
  // them on never calls it.
  virtual void set_page_console_handler(PageConsoleHandler /*handler*/) {}

  // Sends an event to the window with `label`, or to every window when `label` is empty. A window
  // receives it only while its page listens to that event name.
  virtual std::expected<void, std::string> emit(const std::string& event,
                                                const nlohmann::ordered_json& payload,
                                                const std::optional<std::string>& label) = 0;

  virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual bool is_visible(const std::string& label) const = 0;
  virtual void show_window(const std::string& label) = 0;
  virtual void hide_window(const std::string& label) = 0;
  virtual void focus_window(const std::string& label) = 0;
  virtual void move_window(const std::string& label, PhysicalPosition position) = 0;
  // The launcher switches the main window between its two faces' sizes, and centres it when no
  // monitor is known. A backend that cannot do either leaves the window as it is.
  virtual void resize_window(const std::string& /*label*/, LogicalSize /*size*/) {}
  virtual void center_window(const std::string& /*label*/) {}

  // A desktop without a tray host is no error: the icon then simply does not show.
  virtual std::expected<void, std::string> create_tray(const TraySpec& spec, TrayMenuHandler on_menu,
                                                       TrayClickHandler on_click) = 0;
  virtual std::expected<void, std::string> set_tray_menu(const std::string& id,
                                                         const std::vector<TrayMenuItem>& menu) = 0;
  virtual std::expected<void, std::string> set_tray_tooltip(const std::string& id,
                                                            const std::string& tooltip) = 0;
  virtual bool has_tray(const std::string& id) const = 0;
};

}  // namespace kivo::platform
