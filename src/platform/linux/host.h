// The desktop host over GTK 3 and WebKitGTK: one toplevel window with one webview per label, the
// bridge between each page and the command handler, and the main-loop plumbing.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/context/context.h"
#include "platform/host.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/main_thread.h"
#include "platform/linux/tray.h"
#include "platform/linux/webview.h"

namespace kivo::platform::linux_desktop {

// The longest piece, in bytes, in which a string answer reaches the page: pieces are cut between
// characters and joined again by the page's bridge.
inline constexpr std::size_t kAnswerPieceBytes = std::size_t{1} << 20;

class LinuxHost final : public Host {
 public:
  explicit LinuxHost(const context::AppContext& context);
  ~LinuxHost() override;

  int run(std::function<void()> on_ready) override;
  void post_to_main(std::function<void()> work) override;
  void exit(int code) override;

  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_page_console_handler(PageConsoleHandler handler) override;

  std::expected<void, std::string> emit(const std::string& event, const nlohmann::ordered_json& payload,
                                        const std::optional<std::string>& label) override;

  std::expected<void, std::string> create_window(const WindowSpec& spec) override;
  bool has_window(const std::string& label) const override;
  bool is_visible(const std::string& label) const override;
  void show_window(const std::string& label) override;
  void hide_window(const std::string& label) override;
  void focus_window(const std::string& label) override;
  void move_window(const std::string& label, PhysicalPosition position) override;
  void resize_window(const std::string& label, LogicalSize size) override;
  void center_window(const std::string& label) override;

  std::expected<void, std::string> create_tray(const TraySpec& spec, TrayMenuHandler on_menu,
                                               TrayClickHandler on_click) override;
  std::expected<void, std::string> set_tray_menu(const std::string& id,
                                                 const std::vector<TrayMenuItem>& menu) override;
  std::expected<void, std::string> set_tray_tooltip(const std::string& id,
                                                    const std::string& tooltip) override;
  bool has_tray(const std::string& id) const override;

  // Called by the window and webview signal handlers.
  struct Window;
  void on_window_event(Window& window, WindowEvent event);
  void on_page_message(Window& window, const std::string& text);
  void on_page_committed(Window& window);

 private:
  static gboolean drain_main_queue(gpointer self);
  bool ensure_display();
  const std::vector<GObjectPtr<GdkPixbuf>>& icons();
  void set_default_icon();
  bool forward_console_line(const nlohmann::ordered_json& message);
  // Runs `work` now when called on the main thread, else queues it there.
  void on_main(std::function<void()> work) const;
  // Runs `work` on the main thread and waits for its value; `if_closing` when the loop is gone.
  template <class T>
  T ask_main(std::function<T()> work, T if_closing) const;
  // Queues for the main loop; once the loop is ending, work is dropped unrun.
  void queue_for_main(std::function<void()> work) const;
  Window* find(const std::string& label) const;
  void show_now(const std::string& label);
  void focus_now(const std::string& label);
  void move_now(const std::string& label, PhysicalPosition position);
  void resize_now(const std::string& label, LogicalSize size);
  void center_now(const std::string& label);
  void dispatch(Window& window, std::int64_t id, const std::string& command, nlohmann::ordered_json args);
  bool run_host_command(Window& window, std::int64_t id, const std::string& command,
                        const nlohmann::ordered_json& args);
  Responder responder_for(Window& window, std::int64_t id);
  void reply(Window& window, std::int64_t id, bool ok, const nlohmann::ordered_json& value);
  void send_to_page(Window& window, const nlohmann::ordered_json& message, std::optional<std::string> beside);
  void start_dragging(Window& window);

  const context::AppContext& context_;
  bool display_open_ = false;
  std::atomic<bool> exit_requested_ = false;
  std::atomic<int> exit_code_ = 0;
  mutable std::mutex queue_mutex_;
  mutable std::deque<std::function<void()>> queue_;
  mutable bool drain_scheduled_ = false;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  PageConsoleHandler page_console_handler_;
  std::unique_ptr<WebRuntime> web_;
  // Drawn once from the embedded SVG, for the windows and the tray alike, while the display opens.
  std::future<std::vector<GObjectPtr<GdkPixbuf>>> icons_drawing_;
  std::vector<GObjectPtr<GdkPixbuf>> icons_;
  bool default_icon_set_ = false;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  // Replies travel through posted work that may outlive the host; they hold this weakly.
  std::shared_ptr<LinuxHost*> alive_;
  LinuxTray tray_;
};

template <class T>
T LinuxHost::ask_main(std::function<T()> work, T if_closing) const {
  return call_on_main<T>([this](std::function<void()> queued) { queue_for_main(std::move(queued)); },
                         std::move(work), std::move(if_closing));
}

}  // namespace kivo::platform::linux_desktop
