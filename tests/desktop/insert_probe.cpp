// The insertion tests' helper on a real display. Modes:
//   window <file>              a text window that writes what it holds to <file> after every change
//                              and prints its window id once mapped; each change of the keyboard's
//                              mapping it has taken in adds a line to <file>.keymap, and each move
//                              of its caret writes "<left> <bottom>" on the screen to <file>.caret
//   own-clipboard <text> <html> another client holding the clipboard as text and as text/html
//   lock <group> <caps|nocaps>   locks the keyboard's group (0 is the first) and Caps Lock
//   state                        prints "group <n> caps|nocaps": the keyboard's locked state
//   keymap                       prints the symbols of every keycode, one line each
//   insert <window> <program> <type|paste|auto> <text file>
//                              inserts the file's text into <window> with the real backends, prints
//                              the outcome and the time it took, then, after the restore, what the
//                              clipboard holds; the warnings go to standard error
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/log.h"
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

void on_keys_changed(GdkKeymap*, gpointer path) {
  std::ofstream(*static_cast<std::string*>(path) + ".keymap", std::ios::app) << "changed" << std::endl;
}

// Where the caret is on the screen, as the view draws it.
void on_mark_set(GtkTextBuffer* buffer, GtkTextIter*, GtkTextMark* mark, gpointer view) {
  if (mark != gtk_text_buffer_get_insert(buffer) || !gtk_widget_get_realized(GTK_WIDGET(view))) return;
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_mark(buffer, &caret, mark);
  GdkRectangle box;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &caret, &box);
  int x = 0, y = 0, left = 0, top = 0;
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_WIDGET, box.x, box.y, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &left, &top);
  const auto& path = *static_cast<std::string*>(g_object_get_data(G_OBJECT(view), "kivo-path"));
  write_atomically(path + ".caret",
                   std::to_string(left + x) + " " + std::to_string(top + y + box.height) + "\n");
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
  g_object_set_data(G_OBJECT(view), "kivo-path", &path);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "mark-set", G_CALLBACK(on_mark_set), view);
  g_signal_connect(gdk_keymap_get_for_display(gdk_display_get_default()), "keys-changed",
                   G_CALLBACK(on_keys_changed), &path);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The id goes out once the window is mapped: from then on it can be activated and typed into.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* shown, GdkEvent*, gpointer) -> gboolean {
                     static bool told = false;
                     if (!told)
                       std::cout << gdk_x11_window_get_xid(gtk_widget_get_window(shown)) << std::endl;
                     told = true;
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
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
  gtk_main();
  return 0;
}

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

int run_lock(int group, bool caps) {
  Display* display = x_display();
  XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, caps ? LockMask : 0);
  XSync(display, False);
  return 0;
}

int run_state() {
  XkbStateRec state{};
  XkbGetState(x_display(), XkbUseCoreKbd, &state);
  std::cout << "group " << static_cast<int>(state.locked_group)
            << ((state.locked_mods & LockMask) ? " caps" : " nocaps") << std::endl;
  return 0;
}

int run_keymap() {
  Display* display = x_display();
  int min = 0, max = 0, per_code = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per_code);
  if (!map) return 1;
  for (int code = min; code <= max; ++code) {
    std::cout << code;
    for (int level = 0; level < per_code; ++level) std::cout << ' ' << map[(code - min) * per_code + level];
    std::cout << '\n';
  }
  XFree(map);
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
  // Its warnings on standard error, as Kivo writes them.
  log::install_file_logger(std::nullopt);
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
  if (mode == "lock" && argc == 4) return run_lock(std::stoi(argv[2]), std::string(argv[3]) == "caps");
  if (mode == "state" && argc == 2) return run_state();
  if (mode == "keymap" && argc == 2) return run_keymap();
  if (mode == "insert" && argc == 6) return run_insert(argv[2], argv[3], argv[4], argv[5]);
  std::cerr << "usage: kivo_insert_probe window <file> | own-clipboard <text> <html> | lock <group> "
               "<caps|nocaps> | "
               "state | keymap | insert <window> <program> <method> <text file>\n";
  return 2;
}
