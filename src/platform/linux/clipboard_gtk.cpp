#include "platform/linux/clipboard_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace kivo::platform::linux_desktop {
namespace {

// Clipboard managers that honour it leave our temporary text out of their history.
constexpr const char* kHistoryHint = "x-kde-passwordManagerHint";
constexpr std::string_view kHistoryHintValue = "secret";
constexpr guint kTextInfo = 0;
constexpr guint kHintInfo = 1;

// The selection protocol's own targets: answered by whoever owns the clipboard, never data.
constexpr std::array<std::string_view, 6> kProtocolTargets = {"TARGETS",      "MULTIPLE", "TIMESTAMP",
                                                              "SAVE_TARGETS", "DELETE",   kHistoryHint};

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string copy = name ? name : "";
  g_free(name);
  return copy;
}

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

class GtkClipboardBackend;

// What one setting of the clipboard serves until someone else takes the clipboard over.
struct Served {
  GtkClipboardBackend* backend;
  std::uint64_t generation;
  std::string text;                     // set_text
  std::vector<ClipboardEntry> entries;  // restore
};

struct Reading {
  std::size_t budget;
  std::function<void(ClipboardRead)> done;
  std::vector<std::string> targets;
  std::vector<ClipboardEntry> entries;
  std::size_t total = 0;
};

class GtkClipboardBackend final : public Clipboard {
 public:
  void read_all(std::size_t byte_budget, std::function<void(ClipboardRead)> done) override {
    gtk_clipboard_request_targets(system_clipboard(), on_targets,
                                  new Reading{byte_budget, std::move(done), {}, {}});
  }

  std::expected<ClipboardSet, std::string> set_text(const std::string& text) override {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kTextInfo);
    gtk_target_list_add(list, gdk_atom_intern_static_string(kHistoryHint), 0, kHintInfo);
    if (!serve(list, new Served{this, 0, text, {}}))
      return std::unexpected(
          "Unknown error while interacting with the clipboard: Could not place the specified text to the "
          "clipboard");
    return ClipboardSet{generation_, true};
  }

  bool owns(ClipboardToken token) override { return holding_ && token == generation_; }

  std::expected<void, std::string> restore(const std::vector<ClipboardEntry>& entries) override {
    if (entries.empty()) {
      gtk_clipboard_clear(system_clipboard());
      return {};
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
      gtk_target_list_add(list, gdk_atom_intern(entries[i].target.c_str(), FALSE), 0, static_cast<guint>(i));
    if (!serve(list, new Served{this, 0, {}, entries}))
      return std::unexpected(std::string("the X server did not give us the clipboard"));
    return {};
  }

  void hand_to_manager() override {
    if (!holding_) return;
    gtk_clipboard_set_can_store(system_clipboard(), nullptr, 0);
    gtk_clipboard_store(system_clipboard());
  }

 private:
  // Takes `list` and `served` over; false when GTK refused the clipboard.
  bool serve(GtkTargetList* list, Served* served) {
    gint count = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    served->generation = generation_ + 1;
    const bool ok = gtk_clipboard_set_with_data(system_clipboard(), table, static_cast<guint>(count), answer,
                                                forget, served);
    gtk_target_table_free(table, count);
    if (!ok) {
      delete served;
      return false;
    }
    generation_ = served->generation;
    holding_ = true;
    return true;
  }

  static void answer(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto& served = *static_cast<Served*>(data);
    if (served.entries.empty()) {
      if (info == kHintInfo) {
        gtk_selection_data_set(selection, gdk_atom_intern_static_string(kHistoryHint), 8,
                               reinterpret_cast<const guchar*>(kHistoryHintValue.data()),
                               static_cast<gint>(kHistoryHintValue.size()));
      } else {
        gtk_selection_data_set_text(selection, served.text.data(), static_cast<gint>(served.text.size()));
      }
      return;
    }
    if (info >= served.entries.size()) return;
    const auto& entry = served.entries[info];
    gtk_selection_data_set(selection, gdk_atom_intern(entry.type.c_str(), FALSE), entry.format,
                           reinterpret_cast<const guchar*>(entry.data.data()),
                           static_cast<gint>(entry.data.size()));
  }

  static void forget(GtkClipboard*, gpointer data) {
    auto* served = static_cast<Served*>(data);
    if (served->generation == served->backend->generation_) served->backend->holding_ = false;
    delete served;
  }

  static void on_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    for (gint i = 0; i < count && atoms; ++i) {
      auto name = atom_name(atoms[i]);
      if (std::ranges::find(kProtocolTargets, name) == kProtocolTargets.end())
        reading->targets.push_back(std::move(name));
    }
    read_next(reading);
  }

  static void read_next(Reading* reading) {
    const auto index = reading->entries.size();
    if (index == reading->targets.size()) {
      auto done = std::move(reading->done);
      auto entries = std::move(reading->entries);
      delete reading;
      done(std::move(entries));
      return;
    }
    gtk_clipboard_request_contents(
        system_clipboard(), gdk_atom_intern(reading->targets[index].c_str(), FALSE), on_contents, reading);
  }

  // A format the owner would not give counts as saved empty-handed, so the order of the rest holds.
  static void on_contents(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    if (length < 0) {
      reading->targets.erase(reading->targets.begin() + static_cast<std::ptrdiff_t>(reading->entries.size()));
      read_next(reading);
      return;
    }
    reading->total += static_cast<std::size_t>(length);
    if (reading->total > reading->budget) {
      auto done = std::move(reading->done);
      delete reading;
      done(std::unexpected(ClipboardReadError::TooLarge));
      return;
    }
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
    reading->entries.push_back({reading->targets[reading->entries.size()],
                                atom_name(gtk_selection_data_get_data_type(selection)),
                                gtk_selection_data_get_format(selection),
                                std::string(bytes ? bytes : "", static_cast<std::size_t>(length))});
    read_next(reading);
  }

  std::uint64_t generation_ = 0;
  bool holding_ = false;
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard() { return std::make_unique<GtkClipboardBackend>(); }

}  // namespace kivo::platform::linux_desktop
