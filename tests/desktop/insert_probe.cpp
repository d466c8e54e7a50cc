// The insertion tests' helper on a real display. Modes:
//   window <file>              a text window that writes what it holds to <file> after every change
//                              and prints its window id once shown
//   own-clipboard <text> <html> another client holding the clipboard as text and as text/html
//   insert <window> <program> <type|paste|auto> <text file>
//                              inserts the file's text into <window> with the real backends, prints
//                              the outcome and the time it took, then, after the restore, what the
//                              clipboard holds
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "launcher/clipboard.h"
#include "launcher/insert/insert_worker.h"
#include "platform/linux/clipboard_gtk.h"
#include "platform/linux/desktop_x11.h"
#include "platform/linux/input_x11.h"

namespace {

using namespace kivo;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_atomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  std::ofstream(temporary, std::ios::binary) << text;
  std::rename(temporary.c_str(), path.c_str());
}

void on_buffer_changed(GtkTextBuffer* buffer, gpointer path) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  write_atomically(*static_cast<std::string*>(path), text);
  g_free(text);
}

int run_window(const char* out_path) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kivo insert probe");
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 300);
  GtkWidget* view = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  static std::string path = out_path;
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed", G_CALLBACK(on_buffer_changed),
                   &path);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  std::cout << gdk_x11_window_get_xid(gtk_widget_get_window(window)) << std::endl;
  gtk_main();
  return 0;
}

int run_clipboard_owner(const char* text, const char* html) {
  static const std::string plain = text, markup = html;
  const GtkTargetEntry targets[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0},
                                    {const_cast<gchar*>("text/html"), 0, 1}};
  gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 2,
      +[](GtkClipboard*, GtkSelectionData* selection, guint info, gpointer) {
        const std::string& data = info == 0 ? plain : markup;
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                               reinterpret_cast<const guchar*>(data.data()), static_cast<gint>(data.size()));
      },
      nullptr, nullptr);
  std::cout << "ready" << std::endl;
  gtk_main();
  return 0;
}

std::string describe(const launcher::InsertOutcome& outcome) {
  if (const auto* inserted = std::get_if<launcher::Inserted>(&outcome))
    return std::string("inserted ") + launcher::delivery_method_name(inserted->method) +
           (inserted->clipboard_preserved ? " preserved" : " not-preserved");
  if (const auto* copied = std::get_if<launcher::Copied>(&outcome))
    return std::string("copied ") + launcher::failure_reason_name(copied->reason) + ": " + copied->detail;
  return "failed: " + std::get<launcher::Failed>(outcome).detail;
}

void print_clipboard(platform::Clipboard& clipboard) {
  clipboard.read_all(launcher::kClipboardBudget, [](platform::ClipboardRead read) {
    for (const auto& entry : read.value_or(std::vector<platform::ClipboardEntry>{}))
      std::cout << "clipboard " << entry.target << "=" << entry.data << std::endl;
    gtk_main_quit();
  });
}

int run_insert(const char* window, const char* program, const std::string& method, const char* text_file) {
  using namespace platform::linux_desktop;
  const auto input = make_x11_input();
  const auto clipboard = make_gtk_clipboard();
  const auto desktop = make_x11_desktop();
  const auto restorer = std::make_shared<launcher::ClipboardRestorer>(*clipboard, *desktop);
  const launcher::InsertPorts ports{
      *input,
      *clipboard,
      *restorer,
      [](std::function<void()> work) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) {
              (*static_cast<std::function<void()>*>(data))();
              return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
      },
      [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }};
  const auto insert_method = method == "type"    ? settings::InsertMethod::Type
                             : method == "paste" ? settings::InsertMethod::Paste
                                                 : settings::InsertMethod::Auto;
  const std::uint64_t xid = std::stoull(window);
  launcher::InsertJob job{
      read_file(text_file), {}, launcher::InsertTarget{program, program, xid, 0, xid}, insert_method};

  std::jthread worker([&] {
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = launcher::insert_worker(ports, std::move(job));
    const auto took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "outcome " << describe(outcome) << std::endl << "took_ms " << took << std::endl;
    ports.post_to_main(
        [&] { desktop->run_after(std::chrono::milliseconds(1200), [&] { print_clipboard(*clipboard); }); });
  });
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "window" && argc == 3) return run_window(argv[2]);
  if (mode == "own-clipboard" && argc == 4) return run_clipboard_owner(argv[2], argv[3]);
  if (mode == "insert" && argc == 6) return run_insert(argv[2], argv[3], argv[4], argv[5]);
  std::cerr
      << "usage: kivo_insert_probe window <file> | own-clipboard <text> <html> | insert <window> <program> "
         "<method> <text file>\n";
  return 2;
}
