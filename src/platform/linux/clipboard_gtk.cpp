#include "platform/linux/clipboard_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Requestor windows for the formats' requests, each kept for later ones once its answer is in:
// making a window costs more than a request. Main thread.
std::vector<GtkWidget*>& idle_requestors() {
  static std::vector<GtkWidget*> idle;
  return idle;
}

class GtkClipboardBackend;

// What one setting of the clipboard serves until someone else takes the clipboard over.
struct Served {
  GtkClipboardBackend* backend;
  std::uint64_t generation;
  std::string text;                     // set_text
  std::vector<ClipboardEntry> entries;  // restore
};

// One snapshot. Every format is asked for at once, so a slow owner costs one turn of its loop for
// all of them rather than one each; answers come in any order into the slot of their format, which
// keeps the owner's order.
struct Reading {
  std::size_t budget = 0;
  std::function<void(ClipboardRead)> done;
  std::vector<GdkAtom> targets;
  std::vector<std::optional<ClipboardEntry>> slots;
  std::size_t total = 0;
  std::size_t outstanding = 0;
  // Once `done` has run, answers still on their way are dropped on arrival.
  bool finished = false;

  void finish(ClipboardRead read) {
    finished = true;
    slots.clear();
    std::exchange(done, {})(std::move(read));
  }
};

// One format's request, until its answer (or its failure) comes.
struct FormatRequest {
  std::shared_ptr<Reading> reading;
  std::size_t slot;
};

class GtkClipboardBackend final : public Clipboard {
 public:
  void read_all(std::size_t byte_budget, std::function<void(ClipboardRead)> done) override {
    auto reading = std::make_shared<Reading>();
    reading->budget = byte_budget;
    reading->done = std::move(done);
    gtk_clipboard_request_targets(system_clipboard(), on_targets,
                                  new std::shared_ptr<Reading>(std::move(reading)));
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
    const std::unique_ptr<std::shared_ptr<Reading>> held(static_cast<std::shared_ptr<Reading>*>(data));
    const auto reading = *held;
    for (gint i = 0; i < count && atoms; ++i) {
      if (std::ranges::find(kProtocolTargets, atom_name(atoms[i])) == kProtocolTargets.end())
        reading->targets.push_back(atoms[i]);
    }
    reading->slots.resize(reading->targets.size());
    // All counted before the first request: an owner in this process answers inside the call.
    reading->outstanding = reading->targets.size();
    if (reading->outstanding == 0) return reading->finish(std::vector<ClipboardEntry>{});
    // The time the owner answered the targets with; asking with it spares a trip to the server for
    // the time on every request. Without one (an answer from this process) CurrentTime, which owners
    // accept.
    const guint32 time = gtk_get_current_event_time();
    for (std::size_t slot = 0; slot < reading->targets.size() && !reading->finished; ++slot)
      request_format(reading, slot, time);
  }

  // Each format on a requestor window of its own. GTK's shared one is not free while the targets'
  // answer is handled: GTK clears its property afterwards, which would wipe an answer that came back
  // sooner.
  static void request_format(const std::shared_ptr<Reading>& reading, std::size_t slot, guint32 time) {
    auto& idle = idle_requestors();
    GtkWidget* requestor = nullptr;
    if (idle.empty()) {
      requestor = gtk_invisible_new();
    } else {
      requestor = idle.back();
      idle.pop_back();
    }
    auto* request = new FormatRequest{reading, slot};
    g_signal_connect(requestor, "selection-received", G_CALLBACK(on_contents), request);
    if (!gtk_selection_convert(requestor, GDK_SELECTION_CLIPBOARD, reading->targets[slot], time))
      on_contents(requestor, nullptr, 0, request);
  }

  // Once per request, however late. A format the owner would not give is left out; the others keep
  // their places.
  static void on_contents(GtkWidget* requestor, GtkSelectionData* selection, guint, gpointer data) {
    const std::unique_ptr<FormatRequest> request(static_cast<FormatRequest*>(data));
    g_signal_handlers_disconnect_by_data(requestor, request.get());
    take_answer(*request->reading, request->slot, selection);
    // After the answer: a read that `done` starts must not get this window while GTK still clears
    // its property.
    idle_requestors().push_back(requestor);
  }

  static void take_answer(Reading& reading, std::size_t slot, GtkSelectionData* selection) {
    --reading.outstanding;
    if (reading.finished) return;
    const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    if (length >= 0) {
      const auto size = static_cast<std::size_t>(length);
      if (size > reading.budget - reading.total)
        return reading.finish(std::unexpected(ClipboardReadError::TooLarge));
      reading.total += size;
      const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
      reading.slots[slot] = ClipboardEntry{
          atom_name(reading.targets[slot]), atom_name(gtk_selection_data_get_data_type(selection)),
          gtk_selection_data_get_format(selection), std::string(bytes ? bytes : "", size)};
    }
    if (reading.outstanding > 0) return;
    std::vector<ClipboardEntry> entries;
    for (auto& saved : reading.slots)
      if (saved) entries.push_back(std::move(*saved));
    reading.finish(std::move(entries));
  }

  std::uint64_t generation_ = 0;
  bool holding_ = false;
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard() { return std::make_unique<GtkClipboardBackend>(); }

}  // namespace kivo::platform::linux_desktop
