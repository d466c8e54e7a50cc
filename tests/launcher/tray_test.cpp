/*
 * Checks the tray icon: the menu build_tray_menu makes with and without a pending update version,
 * create_tray_icon's id, tooltip and click handler, and what on_tray_menu_event does for each item
 * id.
 */
#include "launcher/tray.h"

#include "launcher/launcher_fixture.h"

namespace kivo::launcher_tests {
namespace {

using Tray = LauncherFixture;

// Flattens items into "id: text" lines for easy comparison. An item with an empty id is a
// separator and shows as "---".
std::vector<std::string> describe(const std::vector<platform::TrayMenuItem>& menu) {
  std::vector<std::string> lines;
  for (const auto& item : menu) lines.push_back(item.id.empty() ? "---" : item.id + ": " + item.text);
  return lines;
}

// Without an update the menu has five items. A version adds an update item and a separator at the
// top, and every item stays enabled.
TEST_F(Tray, MenuWithAndWithoutTheUpdate) {
  EXPECT_EQ(describe(launcher::build_tray_menu(app(), std::nullopt)),
            (std::vector<std::string>{"open: Open launcher", "sync: Sync catalogs now",
                                      "settings: Settings\u2026", "---", "quit: Quit"}));
  const auto with_update = describe(launcher::build_tray_menu(app(), "1.2.3"));
  EXPECT_EQ(std::vector<std::string>(with_update.begin(), with_update.begin() + 3),
            (std::vector<std::string>{"update: Restart to update to 1.2.3", "---", "open: Open launcher"}));
  for (const auto& item : launcher::build_tray_menu(app(), "1.2.3")) EXPECT_TRUE(item.enabled);
}

// A click opens the launcher but never records the foreground window as target, so launcher:open
// reports hasTarget false.
TEST_F(Tray, CreatedWithItsIdTooltipAndHandlers) {
  ASSERT_TRUE(launcher::create_tray_icon(app()));
  ASSERT_TRUE(host().tray);
  EXPECT_EQ(host().tray->id, "main");
  EXPECT_EQ(host().tray->tooltip, "Kivo");
  EXPECT_EQ(host().tray->menu.size(), 5u);

  desktop().foreground = other_window();
  host().tray_click_handler();
  EXPECT_TRUE(main_visible());
  EXPECT_FALSE(state->target.get()) << "a click never captures";
  EXPECT_EQ(events_named("launcher:open").back().payload["hasTarget"], false);
}

// Item ids switch the view, send sync:request to the main window, or exit with code 0. An unknown
// id is ignored and leaves the exit code unset.
TEST_F(Tray, MenuItems) {
  launcher::on_tray_menu_event(app(), "settings");
  EXPECT_EQ(state->mode.get(), launcher::LauncherMode::Settings);
  launcher::on_tray_menu_event(app(), "open");
  EXPECT_EQ(state->mode.get(), launcher::LauncherMode::Launcher);
  launcher::on_tray_menu_event(app(), "sync");
  ASSERT_EQ(events_named("sync:request").size(), 1u);
  EXPECT_EQ(events_named("sync:request")[0].label, "main");
  launcher::on_tray_menu_event(app(), "nothing");
  EXPECT_FALSE(host().exit_code());
  launcher::on_tray_menu_event(app(), "quit");
  EXPECT_EQ(host().exit_code(), 0);
}

// The stubbed installer fails, and its error text reaches the page as an error toast. The hook is
// cleared before draining so it does not stay set after this test.
TEST_F(Tray, FailedUpdateInstallShowsAnErrorToast) {
  launcher::set_update_installer([](App&) -> std::expected<void, std::string> {
    return std::unexpected("The update could not be installed.");
  });
  launcher::on_tray_menu_event(app(), "update");
  launcher::set_update_installer(nullptr);
  host().drain();
  const auto shown = events_named("toast:show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].payload["tone"], "error");
  EXPECT_EQ(shown[0].payload["message"], "The update could not be installed.");
}

}  // namespace
}  // namespace kivo::launcher_tests
