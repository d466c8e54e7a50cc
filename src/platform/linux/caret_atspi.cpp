#include "platform/linux/caret_atspi.h"

#include <atspi/atspi.h>

#include <algorithm>

#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The bus answers a focused field's process within this much, or it is asked again at the shortcut.
constexpr std::chrono::milliseconds kFocusBudget{100};

// Bounds each synchronous bus call by what is left of the budget.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds budget) : end_(Clock::now() + budget) {}
  bool passed() const { return Clock::now() >= end_; }
  void bound_next_call() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    const gint timeout = static_cast<gint>(std::max<long long>(left, 1));
    atspi_set_timeout(timeout, timeout);
  }

 private:
  Clock::time_point end_;
};

void init_once() {
  static const bool ready = [] {
    atspi_init();
    return true;
  }();
  (void)ready;
}

// The field that last took the focus, as the programs announce it. The shortcut's own keyboard grab
// takes the focus state away from the target's field just before the caret is asked for, so the
// announcement made before it is what tells which field the user was in.
struct FocusedField {
  GObjectPtr<AtspiAccessible> accessible;
  // 0 until found out.
  std::uint32_t process_id = 0;
};

FocusedField& last_focused() {
  static FocusedField field;
  return field;
}

// The field's process is asked as the focus comes, off the shortcut's clock: between the shortcut
// and the launcher only the caret itself is left to ask.
void learn_process(AtspiAccessible* accessible) {
  const Deadline deadline(kFocusBudget);
  deadline.bound_next_call();
  const guint process_id = atspi_accessible_get_process_id(accessible, nullptr);
  // A newer announcement handled meanwhile is the one that counts; a failed answer is asked again
  // by the lookup.
  if (last_focused().accessible.get() == accessible && process_id != static_cast<guint>(-1))
    last_focused().process_id = process_id;
}

void on_focus_event(AtspiEvent* event, void*) {
  if (event->detail1 == 1 && event->source) {
    last_focused() = FocusedField{GObjectPtr<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(event->source)))};
    learn_process(event->source);
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// The accessible application of the process, as the registry lists it.
GObjectPtr<AtspiAccessible> application_of(std::uint32_t process_id, const Deadline& deadline) {
  GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  deadline.bound_next_call();
  const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < count && !deadline.passed(); ++i) {
    deadline.bound_next_call();
    GObjectPtr<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!application) continue;
    deadline.bound_next_call();
    if (atspi_accessible_get_process_id(application.get(), nullptr) == process_id) return application;
  }
  return nullptr;
}

// The one accessible of the application that holds the keyboard focus.
GObjectPtr<AtspiAccessible> focused_in(AtspiAccessible* application, const Deadline& deadline) {
  GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(application));
  if (!collection || deadline.passed()) return nullptr;
  GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
  const AtspiStateType focused = ATSPI_STATE_FOCUSED;
  g_array_append_val(wanted, focused);
  GObjectPtr<AtspiStateSet> states(atspi_state_set_new(wanted));
  g_array_free(wanted, TRUE);
  GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(
      states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
      ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
  deadline.bound_next_call();
  GArray* found = atspi_collection_get_matches(collection.get(), rule.get(),
                                               ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, nullptr);
  if (!found) return nullptr;
  GObjectPtr<AtspiAccessible> first(found->len > 0 ? g_array_index(found, AtspiAccessible*, 0) : nullptr);
  for (guint i = 1; i < found->len; ++i) g_object_unref(g_array_index(found, AtspiAccessible*, i));
  g_array_free(found, TRUE);
  return first;
}

// The character's box on the screen; none for a box the program does not know.
std::optional<AtspiRect> extents(AtspiText* text, gint offset, const Deadline& deadline) {
  if (offset < 0 || deadline.passed()) return std::nullopt;
  deadline.bound_next_call();
  AtspiRect* box = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, nullptr);
  if (!box) return std::nullopt;
  const AtspiRect kept = *box;
  g_free(box);
  if (kept.height <= 0 || kept.x < 0 || kept.y < 0) return std::nullopt;
  return kept;
}

}  // namespace

void follow_accessible_focus() {
  init_once();
  static AtspiEventListener* listener = [] {
    AtspiEventListener* made = atspi_event_listener_new(on_focus_event, nullptr, nullptr);
    atspi_event_listener_register(made, "object:state-changed:focused", nullptr);
    return made;
  }();
  (void)listener;
}

std::optional<PointerPosition> accessible_caret(std::uint32_t process_id, std::chrono::milliseconds budget) {
  if (process_id == 0) return std::nullopt;
  init_once();
  const Deadline deadline(budget);
  GObjectPtr<AtspiAccessible> focused;
  if (AtspiAccessible* last = last_focused().accessible.get()) {
    std::uint32_t owner = last_focused().process_id;
    if (owner == 0) {
      deadline.bound_next_call();
      owner = atspi_accessible_get_process_id(last, nullptr);
    }
    if (owner == process_id) focused.reset(ATSPI_ACCESSIBLE(g_object_ref(last)));
  }
  if (!focused) {
    const auto application = application_of(process_id, deadline);
    if (application) focused = focused_in(application.get(), deadline);
  }
  if (!focused) return std::nullopt;
  GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(focused.get()));
  if (!text || deadline.passed()) return std::nullopt;
  deadline.bound_next_call();
  const gint offset = atspi_text_get_caret_offset(text.get(), nullptr);
  if (const auto box = extents(text.get(), offset, deadline))
    return PointerPosition{static_cast<double>(box->x), static_cast<double>(box->y + box->height)};
  // At the end of the text there is no character at the caret: it stands after the last one.
  if (const auto box = extents(text.get(), offset - 1, deadline))
    return PointerPosition{static_cast<double>(box->x + box->width),
                           static_cast<double>(box->y + box->height)};
  return std::nullopt;
}

}  // namespace kivo::platform::linux_desktop
