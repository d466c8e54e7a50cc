/*
 * Publishes one tray icon as a StatusNotifierItem with a dbusmenu menu on the session bus, and
 * falls back to GTK's XEmbed status icon whenever that route is not available. LinuxTray::create
 * stores the spec, handlers and images in Impl, connects to the bus, and exports both interfaces
 * under their two object paths with a bus name of their own. It then watches for the watcher: each
 * time the watcher appears the item is registered with it, and success removes the fallback icon.
 * Failure, a missing bus or a vanished watcher create the fallback icon. set_menu and set_tooltip
 * change the spec and tell whichever of the two is live. Menu items are numbered alike on both
 * routes: item i of spec.menu is id i + 1.
 */
#include "platform/linux/tray.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {
namespace {

// The item lives at kItemPath; its Menu property points panels at kMenuPath, where the menu
// interface is served.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr gint kBusTimeoutMs = 2000;

// The order matters: export_item takes interfaces[0] as the item's interface and interfaces[1] as
// the menu's.
constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewToolTip"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  </interface>
</node>)xml";

// dbusmenu ids: 0 is the root, item i of the menu is i + 1.
GVariant* item_properties(const TrayMenuItem& item) {
  // Returns a floating a{sv}, which the "@a{sv}" formats in layout and group_properties consume;
  // an item with an empty id is a separator and gets neither label nor enabled.
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (item.id.empty()) {
    g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(item.text.c_str()));
    g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
  }
  g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&properties);
}

// Every item is a leaf, so each one's child list is this empty av.
GVariant* no_children() { return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0); }

// StatusNotifierItem pixmaps: width, height and ARGB32 pixels in network byte order.
GVariant* pixmaps(const std::vector<GObjectPtr<GdkPixbuf>>& icons) {
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& icon : icons) {
    GdkPixbuf* image = icon.get();
    // Only 8-bit, four-channel (RGBA) images can be reordered below; any other image is left out
    // of the list rather than sent wrong.
    if (gdk_pixbuf_get_n_channels(image) != 4 || gdk_pixbuf_get_bits_per_sample(image) != 8) continue;
    const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    std::vector<guchar> argb;
    argb.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Rows are found through the stride, which may exceed width * 4. For example, an RGBA
        // pixel (10, 20, 30, 255) goes out as the bytes 255, 10, 20, 30.
        const guchar* rgba = pixels + y * stride + x * 4;
        argb.insert(argb.end(), {rgba[3], rgba[0], rgba[1], rgba[2]});
      }
    }
    // The fixed array copies argb, so the local vector may go away at the end of this iteration.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&all, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&all);
}

}  // namespace

struct LinuxTray::Impl {
  TraySpec spec;
  TrayMenuHandler on_menu;
  TrayClickHandler on_click;
  std::vector<GObjectPtr<GdkPixbuf>> icons;
  // Sent with every layout and LayoutUpdated signal; publish_menu raises it on each change.
  guint32 revision = 1;
  GObjectPtr<GDBusConnection> bus;
  GDBusNodeInfo* interfaces = nullptr;
  // Registration ids of the two exported objects, unregistered again by the destructor.
  std::vector<guint> registrations;
  std::string service;
  guint watch = 0;
  // Cancelled on release, so that a registration still under way never reaches a released tray.
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GtkStatusIcon* status_icon = nullptr;
  GtkWidget* popup = nullptr;

  // Cancelling first makes a pending on_registered see G_IO_ERROR_CANCELLED and return before it
  // touches this Impl. Without it, a registration answer arriving after destruction would use
  // freed memory.
  ~Impl() {
    g_cancellable_cancel(cancellable.get());
    if (watch) g_bus_unwatch_name(watch);
    for (const guint id : registrations) g_dbus_connection_unregister_object(bus.get(), id);
    if (interfaces) g_dbus_node_info_unref(interfaces);
    remove_status_icon();
  }

  // Takes a dbusmenu id, or a popup index with the same numbering. For example, id 3 picks
  // spec.menu[2]. The root (0), ids out of range, separators and disabled items do nothing.
  void choose(int dbusmenu_id) {
    if (dbusmenu_id < 1 || static_cast<std::size_t>(dbusmenu_id) > spec.menu.size()) return;
    const auto& item = spec.menu[static_cast<std::size_t>(dbusmenu_id - 1)];
    if (!item.id.empty() && item.enabled && on_menu) on_menu(item.id);
  }

  // The reply for GetLayout. Parent 0 gives the root with every item as a child. Any other id
  // gives that item alone with no children, and an id past the menu gets empty properties. The
  // requested depth plays no part.
  GVariant* layout(int parent) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent == 0) {
      for (std::size_t i = 0; i < spec.menu.size(); ++i)
        g_variant_builder_add(&children, "v",
                              g_variant_new("(i@a{sv}@av)", static_cast<gint32>(i + 1),
                                            item_properties(spec.menu[i]), no_children()));
      GVariantBuilder root;
      g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
      // Passing &children with the "av" format ends that builder into the reply.
      return g_variant_new("(u(i@a{sv}av))", revision, 0, g_variant_builder_end(&root), &children);
    }
    const auto index = static_cast<std::size_t>(parent - 1);
    GVariant* properties = index < spec.menu.size() ? item_properties(spec.menu[index])
                                                    : g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
    // For a non-root parent the children builder is still empty, so the item comes back as a leaf.
    return g_variant_new("(u(i@a{sv}av))", revision, parent, properties, &children);
  }

  // Ids outside 1..menu size are skipped silently, so the reply lists only items that exist.
  GVariant* group_properties(GVariant* ids) const {
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id))
      if (id >= 1 && static_cast<std::size_t>(id) <= spec.menu.size())
        g_variant_builder_add(&result, "(i@a{sv})", id,
                              item_properties(spec.menu[static_cast<std::size_t>(id - 1)]));
    return g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result));
  }

  // Returns nullptr for any name it does not know, which on_get_property turns into an
  // UnknownProperty error. Any interface other than dbusmenu is answered as the item.
  GVariant* property(const gchar* interface, const gchar* name) const {
    const std::string key = name;
    if (g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
      if (key == "Version") return g_variant_new_uint32(3);
      if (key == "TextDirection") return g_variant_new_string("ltr");
      if (key == "Status") return g_variant_new_string("normal");
      if (key == "IconThemePath") return g_variant_new_strv(nullptr, 0);
      return nullptr;
    }
    if (key == "Category") return g_variant_new_string("ApplicationStatus");
    if (key == "Id") return g_variant_new_string("kivo");
    if (key == "Title") return g_variant_new_string("Kivo");
    if (key == "Status") return g_variant_new_string("Active");
    if (key == "WindowId") return g_variant_new_int32(0);
    // No theme name: the panel draws our own pixmaps.
    if (key == "IconName") return g_variant_new_string("");
    // Pixmaps are rebuilt on every read, so IconPixmap and ToolTip always match the current icons.
    if (key == "IconPixmap") return pixmaps(icons);
    if (key == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps(icons), spec.tooltip.c_str(), "");
    if (key == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (key == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  // Each branch answers the invocation exactly once. Replies come before handlers run, so a slow
  // or program-ending handler never leaves the panel's call waiting.
  void call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string name = method;
    if (name == "Activate") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (on_click) on_click();
    } else if (name == "ContextMenu" || name == "SecondaryActivate" || name == "Scroll") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetLayout") {
      gint32 parent = 0, depth = 0;
      // Only the parent id is used; passing nullptr for the property names skips them.
      g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
      g_dbus_method_invocation_return_value(invocation, layout(parent));
    } else if (name == "GetGroupProperties") {
      // The child comes back with a reference of our own, dropped once the reply is built.
      GVariant* ids = g_variant_get_child_value(parameters, 0);
      g_dbus_method_invocation_return_value(invocation, group_properties(ids));
      g_variant_unref(ids);
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* key = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &key);
      GVariant* all = id >= 1 && static_cast<std::size_t>(id) <= spec.menu.size()
                          ? item_properties(spec.menu[static_cast<std::size_t>(id - 1)])
                          : nullptr;
      // The lookup returns its own reference to the value. Sinking and unreffing the floating
      // property dictionary then frees it without touching value.
      GVariant* value = all ? g_variant_lookup_value(all, key, nullptr) : nullptr;
      if (all) g_variant_unref(g_variant_ref_sink(all));
      if (!value) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error",
                                                   "no such property");
        return;
      }
      // The reply keeps its own reference to value, so ours is dropped next.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (name == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      // Data and timestamp are ignored. Events other than "clicked", such as hover or open, are
      // answered and otherwise dropped.
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      const bool clicked = g_strcmp0(event, "clicked") == 0;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // A click may end the program ("Quit"): the answer is written first, or the panel's call is
      // left without one.
      if (clicked) {
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        choose(id);
      }
    } else if (name == "EventGroup") {
      // Answers with an empty list of id errors; none of the grouped events is acted on.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else if (name == "AboutToShow") {
      // Reports that no update is needed: menu changes reach the panel through LayoutUpdated
      // instead.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      GVariant* none_too = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, none_too));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 method);
    }
  }

  // GLib trampoline: self is the Impl given at registration, and every method call on either
  // object path ends up in call.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<Impl*>(self)->call(method, parameters, invocation);
  }

  // A null value with error set is how GLib expects a getter to refuse a property.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* name, GError** error, gpointer self) {
    GVariant* value = static_cast<Impl*>(self)->property(interface, name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
  }

  // The panel may start after us (the login case) or restart: each watcher that appears gets the
  // item, and the XEmbed icon stands in only while there is none.
  void watch_for_watcher() {
    // GLib runs exactly one of the two handlers once it knows whether the watcher exists, then
    // again on every later change. A session with no watcher therefore gets the fallback icon from
    // on_watcher_vanished.
    watch = g_bus_watch_name_on_connection(bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_watcher_appeared, on_watcher_vanished, this, nullptr);
  }

  // Asynchronous, so the main loop is not blocked. The cancellable ties the call to this Impl's
  // lifetime.
  static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    g_dbus_connection_call(connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", impl->service.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, impl->cancellable.get(), on_registered,
                           impl);
  }

  static void on_registered(GObject* connection, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw);
    GErrorPtr error(raw);
    if (answer) g_variant_unref(answer);
    // A cancelled call means the Impl may already be destroyed, so it must not be touched.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* impl = static_cast<Impl*>(self);
    // Registered with the watcher: the panel now shows the item, and an XEmbed icon would show it
    // twice.
    if (answer) {
      impl->remove_status_icon();
      return;
    }
    if (impl->spec.on_warning)
      impl->spec.on_warning("the tray item could not be registered: " +
                            error_text(error, "RegisterStatusNotifierItem failed"));
    impl->create_status_icon();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<Impl*>(self)->create_status_icon();
  }

  // Synchronous, so it blocks the calling thread for up to kBusTimeoutMs. Any reply counts as
  // success and is discarded.
  std::expected<void, std::string> call_bus(const char* name, const char* path, const char* interface,
                                            const char* method, GVariant* parameters) {
    GError* raw = nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(bus.get(), name, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &raw);
    GErrorPtr error(raw);
    if (!answer) return std::unexpected(error_text(error, std::string(method) + " failed"));
    g_variant_unref(answer);
    return {};
  }

  std::expected<void, std::string> export_item() {
    // Static because GLib keeps a pointer to the vtable for as long as the objects stay
    // registered.
    static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
    GError* raw = nullptr;
    interfaces = g_dbus_node_info_new_for_xml(kInterfaces, &raw);
    GErrorPtr error(raw);
    if (!interfaces) return std::unexpected(error_text(error, "the tray's D-Bus description is invalid"));
    for (const auto& [path, index] : {std::pair{kItemPath, 0}, std::pair{kMenuPath, 1}}) {
      const guint id = g_dbus_connection_register_object(bus.get(), path, interfaces->interfaces[index],
                                                         &vtable, this, nullptr, &raw);
      GErrorPtr failed(raw);
      // Reset so the next registration starts with an empty GError, as GLib requires; failed
      // already owns the previous one.
      raw = nullptr;
      if (id == 0) return std::unexpected(error_text(failed, "the tray item could not be exported"));
      registrations.push_back(id);
    }
    // The process id makes the name differ between running processes.
    service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    return call_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", service.c_str(), 4u));
  }

  static void on_status_activate(GtkStatusIcon*, gpointer self) {
    if (auto* impl = static_cast<Impl*>(self); impl->on_click) impl->on_click();
  }

  // The click's button and time are not used; the menu opens at the pointer.
  static void on_status_popup(GtkStatusIcon*, guint, guint, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->popup) gtk_menu_popup_at_pointer(GTK_MENU(impl->popup), nullptr);
  }

  static void on_popup_item(GtkMenuItem* item, gpointer self) {
    // The stored index is already i + 1, so choose applies the same bounds and separator rules as
    // a dbusmenu click.
    const auto index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kivo-index"));
    static_cast<Impl*>(self)->choose(index);
  }

  // Rebuilt whole on each menu change; the old menu is destroyed first so that only one exists.
  void build_popup() {
    if (popup) gtk_widget_destroy(popup);
    popup = gtk_menu_new();
    for (std::size_t i = 0; i < spec.menu.size(); ++i) {
      const auto& entry = spec.menu[i];
      GtkWidget* item =
          entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      g_object_set_data(G_OBJECT(item), "kivo-index", GINT_TO_POINTER(static_cast<int>(i + 1)));
      // Separators get no activate handler, so they can never reach choose.
      if (!entry.id.empty()) g_signal_connect(item, "activate", G_CALLBACK(on_popup_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(popup), item);
    }
    gtk_widget_show_all(popup);
  }

  // XEmbed: GTK's own status icon, for panels that predate StatusNotifierItem.
  void create_status_icon() {
    // Registration failure and a vanishing watcher may both call this, possibly more than once, so
    // an existing icon is kept.
    if (status_icon) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // The largest image: GTK scales it to the tray's size.
    status_icon = icons.empty() ? gtk_status_icon_new() : gtk_status_icon_new_from_pixbuf(icons.back().get());
    gtk_status_icon_set_tooltip_text(status_icon, spec.tooltip.c_str());
    gtk_status_icon_set_title(status_icon, "Kivo");
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(status_icon, "activate", G_CALLBACK(on_status_activate), this);
    g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_status_popup), this);
    build_popup();
  }

  // NewToolTip carries no data; the panel reads the ToolTip property again and gets the new
  // spec.tooltip. The signal is only sent once the objects are exported.
  void publish_tooltip() {
    if (bus && !registrations.empty())
      g_dbus_connection_emit_signal(bus.get(), nullptr, kItemPath, "org.kde.StatusNotifierItem", "NewToolTip",
                                    nullptr, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon) gtk_status_icon_set_tooltip_text(status_icon, spec.tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // Also run by the destructor; clearing the pointers makes a second call harmless.
  void remove_status_icon() {
    if (popup) gtk_widget_destroy(popup);
    popup = nullptr;
    if (status_icon) g_object_unref(status_icon);
    status_icon = nullptr;
  }

  // The revision goes up even without a bus, so any later GetLayout reports a number newer than
  // before the change.
  void publish_menu() {
    ++revision;
    if (bus && !registrations.empty())
      g_dbus_connection_emit_signal(bus.get(), nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                    g_variant_new("(ui)", revision, 0), nullptr);
    if (status_icon) build_popup();
  }
};

// Defined here, where Impl is a complete type, as the unique_ptr to it requires.
LinuxTray::LinuxTray() = default;
LinuxTray::~LinuxTray() = default;

// One tray per LinuxTray. Every failure after the duplicate check still returns success, with the
// XEmbed icon shown instead; only the export failure is reported, through spec.on_warning.
std::expected<void, std::string> LinuxTray::create(const TraySpec& spec, TrayMenuHandler on_menu,
                                                   TrayClickHandler on_click,
                                                   std::vector<GObjectPtr<GdkPixbuf>> icons) {
  if (impl_) return std::unexpected("the tray icon " + spec.id + " exists already");
  impl_ = std::make_unique<Impl>();
  impl_->spec = spec;
  impl_->on_menu = std::move(on_menu);
  impl_->on_click = std::move(on_click);
  impl_->icons = std::move(icons);
  GError* raw = nullptr;
  impl_->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  // No session bus: the error is dropped and only the XEmbed icon is used.
  if (!impl_->bus) {
    impl_->create_status_icon();
    return {};
  }
  if (const auto exported = impl_->export_item(); !exported) {
    if (impl_->spec.on_warning)
      impl_->spec.on_warning("the tray item could not be registered: " + exported.error());
    impl_->create_status_icon();
    return {};
  }
  // Watching starts only after the export, so a watcher that appears at once finds the objects and
  // the name in place.
  impl_->watch_for_watcher();
  return {};
}

std::expected<void, std::string> LinuxTray::set_menu(const std::string& id,
                                                     const std::vector<TrayMenuItem>& menu) {
  // The id must match the one given to create; there is no other tray to look up.
  if (!impl_ || impl_->spec.id != id) return std::unexpected("there is no tray icon " + id);
  impl_->spec.menu = menu;
  impl_->publish_menu();
  return {};
}

std::expected<void, std::string> LinuxTray::set_tooltip(const std::string& id, const std::string& tooltip) {
  if (!impl_ || impl_->spec.id != id) return std::unexpected("there is no tray icon " + id);
  impl_->spec.tooltip = tooltip;
  impl_->publish_tooltip();
  return {};
}

// True only after a successful create with this id.
bool LinuxTray::has(const std::string& id) const { return impl_ && impl_->spec.id == id; }

}  // namespace kivo::platform::linux_desktop
