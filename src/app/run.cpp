#include "app/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "app/page_log.h"
#include "app/update_hooks.h"
#include "commands/commands.h"
#include "core/app.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "core/windows.h"
#include "launcher/launcher.h"
#include "launcher/shortcut.h"
#include "launcher/tray.h"
#include "platform/threads.h"
#include "service/api.h"
#include "service/crash.h"
#include "service/credentials.h"
#include "updates/updates.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr std::chrono::milliseconds kWorkEndLimit{400};

// The context is built where a deep generated table cannot overflow the main thread's stack.
struct ContextJob {
  std::optional<context::AppContext> context;
  std::string error;
};

std::expected<context::AppContext, std::string> build_context_on_large_stack() {
  ContextJob job;
  const auto ran = platform::run_with_stack(kContextStackBytes, [&job] {
    try {
      job.context = context::build_context(commands::command_names());
    } catch (const std::exception& failure) {
      job.error = failure.what();
    }
  });
  if (!ran) fatal("unable to create thread with 8MiB stack: " + ran.error());
  if (!job.context) return std::unexpected(job.error);
  return std::move(*job.context);
}

// The service client's options, with the system's proxy settings asked for each request.
api::ClientOptions client_options(platform::Platform& platform) {
  auto options = api::service_client_options();
  options.proxy_for = platform::proxy_lookup(platform.proxy.get());
  return options;
}

bool platform_complete(const platform::Platform& platform) {
  return platform.host && platform.single_instance && platform.launch_at_login && platform.opener &&
         platform.folders && platform.desktop && platform.system;
}

void set_aside_damaged_settings(const fs::path& settings_dir, const std::string& reason) {
  std::error_code error;
  fs::rename(settings_dir / "settings.json", settings_dir / "settings.invalid.json", error);
  const std::string problem = "settings.json could not be read (" + reason + ")";
  if (error) {
    log::warn(log::kLib, problem + " and could not be moved aside: " + error.message());
  } else {
    log::warn(log::kLib, problem + "; it was moved to settings.invalid.json and the defaults are used");
  }
}

// A missing or unreadable file gives the defaults silently; a damaged one is kept aside first so
// that the first save does not destroy what the user may want back.
settings::DeviceSettings load_settings(const fs::path& settings_dir) {
  const auto bytes = files::read_bytes(settings_dir / "settings.json", files::kSmallFileBytes);
  if (!bytes || !*bytes) return settings::device_settings_default();
  const std::string& contents = **bytes;
  const auto parsed = text::is_valid_utf8(contents)
                          ? settings::parse_device_settings(contents)
                          : std::expected<settings::DeviceSettings, std::string>(
                                std::unexpected("stream did not contain valid UTF-8"));
  if (parsed) return *parsed;
  set_aside_damaged_settings(settings_dir, parsed.error());
  return settings::device_settings_default();
}

// Temporaries of saves a kill interrupted are never used again; a younger one may belong to a save
// still under way in the instance that is ending.
void remove_stale_temporaries(const AppState& state) {
  constexpr auto kStaleAge = std::chrono::minutes(5);
  files::remove_stale_temporaries(state.settings_dir, kStaleAge, 0);
  files::remove_stale_temporaries(state.catalogs_dir, kStaleAge, 0);
  // documents/{catalog}/{document}/{file}
  files::remove_stale_temporaries(state.documents_dir, kStaleAge, 2);
}

// Only the first start switches launch at login on; the flag is saved even when that failed, so a
// user who switched it off later stays off.
void switch_on_launch_at_login_once(platform::LaunchAtLogin& launch_at_login, const fs::path& settings_dir,
                                    settings::DeviceSettings& settings) {
  if (settings.launch_at_login_defaulted) return;
  if (const auto enabled = launch_at_login.enable(); enabled) {
    log::info(log::kLib, "launch at login switched on (the default)");
  } else {
    log::warn(log::kLib, "could not switch on launch at login: " + enabled.error());
  }
  settings.launch_at_login_defaulted = true;
  if (const auto saved = settings::save_device_settings(settings_dir, settings); !saved) {
    log::warn(log::kLib, "could not save settings: " + saved.error());
  }
}

std::optional<credentials::Credentials> read_credentials(platform::CredentialStore* store) {
  const auto entry = credentials::credential_entry(store);
  if (!entry) return std::nullopt;
  const auto secret = entry->read_secret();
  if (!secret || !*secret) return std::nullopt;
  return credentials::parse_credentials(**secret);
}

// The Secret Service answers over several D-Bus round trips; read on a thread of its own, they
// overlap the opening of the display. None when no thread can be had: setup reads it then.
std::optional<CredentialRead> start_credential_read(platform::CredentialStore* store) {
  try {
    return std::async(std::launch::async, [store] { return read_credentials(store); });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Both windows start hidden, frameless, above other windows and out of the taskbar.
platform::WindowSpec hidden_window_spec(std::string label, std::string page, std::string title,
                                        platform::LogicalSize size) {
  platform::WindowSpec spec;
  spec.label = std::move(label);
  spec.page = std::move(page);
  spec.title = std::move(title);
  spec.inner_size = size;
  spec.decorations = false;
  spec.visible = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  return spec;
}

platform::WindowSpec main_window_spec() {
  auto spec = hidden_window_spec(kMainWindow, "index.html", "Kivo", kLauncherSize);
  spec.resizable = false;
  return spec;
}

// Never activated, so a toast never takes the focus from the program the user is typing in.
platform::WindowSpec toast_window_spec() {
  auto spec = hidden_window_spec(kToastWindow, "index.html#/toast", "Kivo notice", kToastSize);
  spec.min_inner_size = kToastSize;
  spec.max_inner_size = kToastSize;
  spec.focus_on_show = false;
  spec.activatable = false;
  return spec;
}

std::expected<void, std::string> create_windows(platform::Host& host) {
  if (auto created = host.create_window(main_window_spec()); !created) return created;
  return host.create_window(toast_window_spec());
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) {
  launcher::show_settings(app);
}

// After the loop: cancels what still runs and waits a moment for it; the process ends with `code`
// right away when some work does not end in that time.
int end_of_run(App& app, int code) {
  app.begin_closing();
  // Cancelled work ends within moments; whatever is still stuck in a system call must not keep a
  // process that the user asked to end.
  if (!app.wait_for_work_until(std::chrono::steady_clock::now() + kWorkEndLimit)) std::_Exit(code);
  return code;
}

}  // namespace

int run_with(const std::vector<std::string>& arguments,
             platform::Platform (*make_platform)(const context::AppContext&), const StartedHook& started) {
  const auto context = build_context_on_large_stack();
  if (!context) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", context.error().c_str());
    return 101;
  }
  platform::Platform platform = make_platform(*context);
  if (!platform_complete(platform)) fatal("error while building the desktop app: the platform is incomplete");
  App app(platform, *context, arguments);

  // First, so that a second launch hands over and ends before it touches the log or the settings.
  const bool first = platform.single_instance->claim(
      arguments, [&app](const std::vector<std::string>& second_arguments, const std::string& working_folder) {
        on_second_instance(app, second_arguments, working_folder);
      });
  if (!first) return 0;
  auto credential_read = start_credential_read(platform.credentials.get());
  launcher::install_shortcut_handler(app);
  platform.launch_at_login->configure({"--background"});
  platform.host->set_command_handler(
      [&app](platform::CommandCall& call) { return commands::invoke_dispatcher(app, call); });
  platform.host->set_window_event_handler([&app](const std::string& label, platform::WindowEvent event) {
    launcher::on_main_window_event(app, label, event);
  });
  const int code = platform.host->run([&app, &started, &credential_read] {
    if (const auto set_up = setup(app, std::move(credential_read)); !set_up)
      fatal("setup failed: " + set_up.error());
    if (started) started(app);
  });
  return end_of_run(app, code);
}

std::expected<void, std::string> setup(App& app, std::optional<CredentialRead> credential_read) {
  platform::Platform& platform = app.platform();
  const std::string& identifier = app.context().identity.identifier;
  const auto local_root = platform.folders->local_app_data();
  if (!local_root) return std::unexpected("the local application-data folder could not be found");
  const fs::path local_dir = *local_root / identifier;
  const fs::path log_dir = local_dir / "logs";
  log::install_file_logger(log::rotate_and_open_log(log_dir));
  crash::install_crash_hook(log_dir, log::installed_log_fd());

  const auto roaming_root = platform.folders->roaming_app_data();
  if (!roaming_root) return std::unexpected("the roaming application-data folder could not be found");
  const fs::path settings_dir = *roaming_root / identifier;
  auto settings = load_settings(settings_dir);
  switch_on_launch_at_login_once(*platform.launch_at_login, settings_dir, settings);
  auto credentials = credential_read ? credential_read->get() : read_credentials(platform.credentials.get());
  auto http = api::HttpClient::create(client_options(platform));
  if (!http) fatal("HTTP client configuration is static and valid");

  auto state = std::make_shared<AppState>();
  state->http = std::move(*http);
  state->catalogs_dir = local_dir / "catalogs";
  state->documents_dir = local_dir / "documents";
  state->settings_dir = settings_dir;
  state->settings.set(std::move(settings));
  state->credential_dir = settings_dir;
  state->credentials.set(std::move(credentials));
  state->log_dir = log_dir;
  remove_stale_temporaries(*state);
  app.on_closing([http = state->http] { http->cancel_all(); });
  app.manage(std::move(state));
  crash::report_previous_crash(app);
  auto update_state = std::make_shared<updates::Updates>();
  update_state->hooks = launcher_update_hooks(app);
  app.manage(std::move(update_state));
  if (const auto& updater = app.context().updater) {
    if (auto registered = updates::validate_endpoints(*updater); !registered) return registered;
    updates::spawn_background_thread(app);
  }

  install_page_console_log(app);
  if (auto created = create_windows(app.host()); !created) return created;
  launcher::set_update_installer(updates::install_update);
  if (auto tray = launcher::create_tray_icon(app); !tray) return tray;
  launcher::register_startup_shortcut(app);
  log::info(log::kLib, "desktop app started (v" + app.context().identity.version + ")");
  return {};
}

}  // namespace kivo
