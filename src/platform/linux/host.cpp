/*
 * Runs the GTK main loop and funnels work onto it: `queue_for_main` collects functions under a
 * mutex and schedules a single idle drain per batch, and `drain_main_queue` runs that batch on the
 * main thread. `exit` stops taking work, drops what is queued and asks the loop to quit; `run`
 * returns the code given to the first `exit`. The display, icons and default window icon are set
 * up lazily in that order: the icon drawing starts before GTK initialises, `icons` waits for it,
 * and `set_default_icon` uses the result once. Tray calls run on the main thread through
 * `ask_main` and wait for their answer.
 */
#include "platform/linux/host.h"

#include <iostream>

#include "platform/linux/icon.h"
#include "platform/linux/main_thread.h"
#include "platform/linux/window.h"

namespace kivo::platform::linux_desktop {
namespace {

// `exit` may come before `run` enters the loop; then no loop is running to quit, and `run` skips
// `gtk_main` because the exit flag is already set.
gboolean quit_loop(gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

// GTK and WebKit start only when first needed, so a second launch that hands over and ends never pays for
// them.
LinuxHost::LinuxHost(const context::AppContext& context)
    : context_(context), alive_(std::make_shared<LinuxHost*>(this)) {
  claim_main_thread();
}

LinuxHost::~LinuxHost() {
  // `drain_scheduled_` lets at most one drain with this host as its data be pending, so one
  // removal keeps it from running on a destroyed host.
  g_idle_remove_by_data(this);
  windows_.clear();
}

bool LinuxHost::ensure_display() {
  if (display_open_) return true;
  // Drawing starts only when none has started and none has finished, and goes on while GTK
  // initialises. A failed `gtk_init_check` leaves `display_open_` false, so the next call tries
  // again.
  if (!icons_drawing_.valid() && icons_.empty()) icons_drawing_ = draw_kivo_icons_ahead(context_);
  display_open_ = gtk_init_check(nullptr, nullptr);
  return display_open_;
}

// Waits for the drawing the first time.
const std::vector<GObjectPtr<GdkPixbuf>>& LinuxHost::icons() {
  // A future yields its value once and is no longer valid afterwards, so later calls reuse
  // `icons_`; an empty result is drawn again here.
  if (icons_drawing_.valid()) icons_ = icons_drawing_.get();
  if (icons_.empty()) icons_ = kivo_icons(context_);
  return icons_;
}

// Every window carries Kivo's own icon, for the window manager's switcher and task lists; set before
// the first window is made.
void LinuxHost::set_default_icon() {
  if (default_icon_set_) return;
  default_icon_set_ = true;
  GList* list = nullptr;
  // The list only borrows the pixbufs owned by `icons_`; g_list_free frees just the links.
  for (const auto& icon : icons()) list = g_list_append(list, icon.get());
  if (list) gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

int LinuxHost::run(std::function<void()> on_ready) {
  if (!ensure_display()) {
    std::cerr << "kivo: cannot open the display\n";
    return 1;
  }
  // `on_ready` runs at the loop's first drain; if `exit` has already been called, it is dropped
  // and the loop never starts.
  post_to_main(std::move(on_ready));
  if (!exit_requested_) gtk_main();
  return exit_code_;
}

void LinuxHost::post_to_main(std::function<void()> work) { queue_for_main(std::move(work)); }

void LinuxHost::queue_for_main(std::function<void()> work) const {
  if (!work) return;
  // Dropped outside the lock: what it holds may answer a call, which posts again.
  std::function<void()> dropped;
  // `dropped` is declared before the lock guard, so it is destroyed after the lock is released.
  std::lock_guard lock(queue_mutex_);
  if (exit_requested_) {
    dropped = std::move(work);
    return;
  }
  queue_.push_back(std::move(work));
  // Only the first item since the last drain schedules one; three posts made before the loop wakes
  // all run in order from the same idle call.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add(drain_main_queue, const_cast<LinuxHost*>(this));
  }
}

void LinuxHost::on_main(std::function<void()> work) const {
  // The poster given to `run_on_main` goes through `queue_for_main`, so work aimed at a closing
  // loop is dropped there like any other.
  run_on_main([this](std::function<void()> queued) { queue_for_main(std::move(queued)); }, std::move(work));
}

gboolean LinuxHost::drain_main_queue(gpointer self) {
  auto& host = *static_cast<LinuxHost*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(host.queue_mutex_);
    // The batch is taken and the flag cleared under the lock, then run outside it, so work can
    // post again and a post made meanwhile schedules a new drain.
    batch.swap(host.queue_);
    host.drain_scheduled_ = false;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

// Work still queued is dropped, so whoever waits for it wakes up instead of waiting for ever.
void LinuxHost::exit(int code) {
  // Dropped work is destroyed when this function returns, after the lock has been released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    // Only the first code is kept: exit(2) followed by exit(0) makes `run` return 2.
    if (!exit_requested_) exit_code_ = code;
    exit_requested_ = true;
    dropped.swap(queue_);
  }
  // The quit goes through an idle source so `gtk_main_quit` runs on the loop's own thread,
  // whichever thread calls `exit`.
  g_idle_add(quit_loop, nullptr);
}

void LinuxHost::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

void LinuxHost::set_window_event_handler(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
}

void LinuxHost::set_page_console_handler(PageConsoleHandler handler) {
  page_console_handler_ = std::move(handler);
}

void LinuxHost::on_window_event(Window& window, WindowEvent event) {
  // Without a handler, a close request only hides the window; it is never destroyed.
  if (window_event_handler_) {
    window_event_handler_(window.spec.label, event);
  } else if (event == WindowEvent::CloseRequested) {
    gtk_widget_hide(window.toplevel);
  }
}

std::expected<void, std::string> LinuxHost::create_tray(const TraySpec& spec, TrayMenuHandler on_menu,
                                                        TrayClickHandler on_click) {
  using Result = std::expected<void, std::string>;
  return ask_main<Result>(
      [&] {
        std::vector<GObjectPtr<GdkPixbuf>> icons;
        // Each pixbuf gets a reference of its own, so the tray holds its icons apart from the
        // host's list.
        for (const auto& icon : this->icons()) icons.emplace_back(GDK_PIXBUF(g_object_ref(icon.get())));
        return tray_.create(spec, std::move(on_menu), std::move(on_click), std::move(icons));
      },
      std::unexpected(std::string("Kivo is closing.")));
}

std::expected<void, std::string> LinuxHost::set_tray_menu(const std::string& id,
                                                          const std::vector<TrayMenuItem>& menu) {
  using Result = std::expected<void, std::string>;
  return ask_main<Result>([&] { return tray_.set_menu(id, menu); },
                          std::unexpected(std::string("Kivo is closing.")));
}

std::expected<void, std::string> LinuxHost::set_tray_tooltip(const std::string& id,
                                                             const std::string& tooltip) {
  using Result = std::expected<void, std::string>;
  return ask_main<Result>([&] { return tray_.set_tooltip(id, tooltip); },
                          std::unexpected(std::string("Kivo is closing.")));
}

bool LinuxHost::has_tray(const std::string& id) const {
  // When the loop is closing, the answer is false.
  return ask_main<bool>([&] { return tray_.has(id); }, false);
}

}  // namespace kivo::platform::linux_desktop
