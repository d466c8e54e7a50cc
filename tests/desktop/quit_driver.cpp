// The program as `run_with` starts it, driven through its own page: once the page is up it starts a
// sign-in (which the service answers slowly) and an insertion whose target never takes the focus,
// prints "quitting" and calls `quit`. The process must then end with exit code 0 on its own.
// Usage: kivo_quit_driver <service requests log>   (KIVO_TEST_SERVICE_URL and KIVO_TEST_CA_FILE set)
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/run.h"
#include "core/app.h"
#include "core/state.h"
#include "launcher/launcher.h"
#include "page_script.h"

namespace {

using namespace kivo;

struct Driver {
  App* app = nullptr;
  std::string requests;
  int step = 0;
  bool waiting = false;
};
Driver driver;

bool sign_in_reached_the_service() {
  std::ifstream in(driver.requests);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().find("POST /desktop/v1/pairing/start") != std::string::npos;
}

// Runs `body` in the main page; `next` gets whether it answered true.
void in_page(const std::string& body, std::function<void(bool)> next) {
  driver.waiting = true;
  desktop_test::run_script("main", body, [next = std::move(next)](bool ok, const std::string& json) {
    driver.waiting = false;
    next(ok && json == "true");
  });
}

gboolean drive(gpointer) {
  if (driver.waiting) return G_SOURCE_CONTINUE;
  switch (driver.step) {
    case 0:
      in_page("return document.readyState === 'complete' && !!window.__KIVO_HOST__;",
              [](bool ready) { driver.step = ready ? 1 : 0; });
      break;
    case 1:
      in_page("window.__KIVO_HOST__.invoke('pairing_start', {}).catch(() => {}); return true;",
              [](bool) { driver.step = 2; });
      break;
    case 2:
      if (sign_in_reached_the_service()) driver.step = 3;
      break;
    case 3: {
      // The root window exists but never takes the focus: the insertion waits for it.
      const auto root = static_cast<std::uint64_t>(
          gdk_x11_window_get_xid(gdk_screen_get_root_window(gdk_screen_get_default())));
      launcher::open_launcher(*driver.app, launcher::Capture::Nothing);
      driver.app->state<AppState>().target.set(launcher::InsertTarget{"root", "Root", root, 0, root});
      in_page(
          "window.__KIVO_HOST__.invoke('insert_text', {text: 'never typed'}).catch(() => {}); return true;",
          [](bool) { driver.step = 4; });
      break;
    }
    case 4:
      std::cout << "quitting" << std::endl;
      in_page("window.__KIVO_HOST__.invoke('quit', {}).catch(() => {}); return true;",
              [](bool) { driver.step = 5; });
      break;
    default:
      return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Once the program is set up, the driver's timer runs beside it.
void start_driving(App& app) {
  driver.app = &app;
  g_timeout_add(20, drive, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kivo_quit_driver <service requests log>\n";
    return 2;
  }
  driver.requests = argv[1];
  kivo::platform::prepare_process_environment();
  return kivo::run_with({argv[0], "--background"}, kivo::platform::make_desktop_platform, start_driving);
}
