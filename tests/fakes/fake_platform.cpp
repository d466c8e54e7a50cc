/*
 * Implements the scripted fakes behind the platform interfaces. FakeHost keeps its queue, windows,
 * events and call log under one mutex; posted work runs only in drain() or run(), and accessors
 * hand out copies so tests can read while other threads record. FakePlatform creates each fake,
 * moves ownership into the Platform and keeps a raw pointer for the test. FakeApp points the known
 * folders into its TempDir before it builds the App. RecordedCall's responder appends answers to a
 * shared record that wait_answer() blocks on.
 */
#include "fakes/fake_platform.h"

#include <chrono>
#include <random>

#include "commands/commands.h"
#include "core/log.h"
#include "core/state.h"
#include "updates/updates.h"

namespace kivo::fakes {
namespace {

// An empty Failure means success; any string set by the test becomes the error.
std::expected<void, std::string> scripted(const Failure& failure) {
  if (failure) return std::unexpected(*failure);
  return {};
}

// Every test sees the program's log lines on standard error; setup's own installation then leaves
// this one in place, so no test depends on which test ran setup first.
[[maybe_unused]] const bool stderr_logger_installed = (log::install_file_logger(std::nullopt), true);

}  // namespace

// on_ready runs before any queued work. exit() is checked only between drains, so work already
// queued, or queued during a drain, still runs after exit() is asked for.
int FakeHost::run(std::function<void()> on_ready) {
  on_ready();
  // The body is empty on purpose; a drain that ran nothing with no exit code ends the loop and
  // yields kIdle.
  while (!exit_code() && drain() > 0) {
  }
  return exit_code().value_or(kIdle);
}

void FakeHost::post_to_main(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
}

void FakeHost::exit(int code) {
  std::lock_guard lock(mutex_);
  // The first exit code wins; later exit() calls leave it unchanged.
  if (!exit_code_) exit_code_ = code;
}

void FakeHost::set_command_handler(platform::CommandHandler handler) { command_handler = std::move(handler); }

void FakeHost::set_window_event_handler(platform::WindowEventHandler handler) {
  window_event_handler = std::move(handler);
}

std::expected<void, std::string> FakeHost::emit(const std::string& event,
                                                const nlohmann::ordered_json& payload,
                                                const std::optional<std::string>& label) {
  // A scripted failure returns before anything is recorded, so a failed emit never shows up in
  // events().
  if (emit_failure) return std::unexpected(*emit_failure);
  std::lock_guard lock(mutex_);
  events_.push_back({event, payload, label});
  return {};
}

std::expected<void, std::string> FakeHost::create_window(const platform::WindowSpec& spec) {
  // The call is logged even when it then fails, so calls() shows attempts; a failed create leaves
  // no window and no created label.
  record_call("create_window " + spec.label);
  if (const auto failure = window_failures.find(spec.label); failure != window_failures.end()) {
    return std::unexpected(failure->second);
  }
  std::lock_guard lock(mutex_);
  created_.push_back(spec.label);
  // A new window takes its visibility from the spec and starts unfocused with no position.
  // Creating the same label again replaces the window and appends the label to created_ a second
  // time.
  windows_[spec.label] = FakeWindow{spec, spec.visible, false, std::nullopt};
  return {};
}

bool FakeHost::has_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

bool FakeHost::is_visible(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  return found != windows_.end() && found->second.visible;
}

void FakeHost::show_window(const std::string& label) {
  update_window("show_window", label, [](FakeWindow& window) { window.visible = true; });
}

void FakeHost::hide_window(const std::string& label) {
  // Hiding also drops the focus, so a later show leaves the window unfocused until focus_window.
  update_window("hide_window", label, [](FakeWindow& window) { window.visible = window.focused = false; });
}

void FakeHost::focus_window(const std::string& label) {
  update_window("focus_window", label, [](FakeWindow& window) { window.focused = true; });
}

void FakeHost::move_window(const std::string& label, platform::PhysicalPosition position) {
  // The detail makes the log entry, e.g. position (10, 20) on "main" records "move_window main 10
  // 20".
  update_window(
      "move_window", label, [&](FakeWindow& window) { window.position = position; },
      " " + std::to_string(position.x) + " " + std::to_string(position.y));
}

void FakeHost::resize_window(const std::string& label, platform::LogicalSize size) {
  update_window(
      "resize_window", label, [&](FakeWindow& window) { window.spec.inner_size = size; },
      " " + std::to_string(size.width) + " " + std::to_string(size.height));
}

void FakeHost::center_window(const std::string& label) {
  // Centering is only logged; the stored position is left as it was.
  update_window("center_window", label, [](FakeWindow&) {});
}

std::expected<void, std::string> FakeHost::create_tray(const platform::TraySpec& spec,
                                                       platform::TrayMenuHandler on_menu,
                                                       platform::TrayClickHandler on_click) {
  // tray_failure fails every tray call before the id is checked.
  if (tray_failure) return std::unexpected(*tray_failure);
  // A second create_tray replaces the spec and both handlers.
  tray = spec;
  tray_menu_handler = std::move(on_menu);
  tray_click_handler = std::move(on_click);
  return {};
}

std::expected<void, std::string> FakeHost::set_tray_tooltip(const std::string& id,
                                                            const std::string& tooltip) {
  if (tray_failure) return std::unexpected(*tray_failure);
  // Tooltip and menu changes apply only to the id the tray was created with.
  if (!tray || tray->id != id) return std::unexpected("no tray icon " + id);
  tray->tooltip = tooltip;
  return {};
}

bool FakeHost::has_tray(const std::string& id) const { return tray && tray->id == id; }

std::expected<void, std::string> FakeHost::set_tray_menu(const std::string& id,
                                                         const std::vector<platform::TrayMenuItem>& menu) {
  if (tray_failure) return std::unexpected(*tray_failure);
  if (!tray || tray->id != id) return std::unexpected("no tray icon " + id);
  tray->menu = menu;
  return {};
}

// Each item is taken under the lock but run without it, so work may post more (run in the same
// drain) or call host methods that lock mutex_ without deadlocking.
std::size_t FakeHost::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    ++ran;
  }
}

std::vector<EmittedEvent> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeHost::created_labels() const {
  std::lock_guard lock(mutex_);
  return created_;
}

// Returns a copy, so later window changes do not alter what the test holds.
std::optional<FakeWindow> FakeHost::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

std::optional<int> FakeHost::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::vector<std::string> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeHost::update_window(const std::string& call, const std::string& label,
                             const std::function<void(FakeWindow&)>& change, const std::string& detail) {
  // record_call takes mutex_ itself, and std::mutex is not recursive, so it must run before this
  // lock. A missing window still logs the call; only the change is skipped.
  record_call(call + " " + label + detail);
  std::lock_guard lock(mutex_);
  if (const auto found = windows_.find(label); found != windows_.end()) change(found->second);
}

void FakeHost::record_call(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
  // main_thread_ is the thread that constructed the host; calls from any other thread are logged
  // in both lists.
  if (std::this_thread::get_id() != main_thread_) calls_off_main_.push_back(call);
}

std::vector<std::string> FakeHost::calls_off_main() const {
  std::lock_guard lock(mutex_);
  return calls_off_main_;
}

bool FakeSingleInstance::claim(const std::vector<std::string>& arguments,
                               platform::SecondInstanceHandler handler) {
  // Keeps the arguments and handler so the test can inspect them or raise a second instance;
  // returns first.
  claimed_with = arguments;
  on_second = std::move(handler);
  return first;
}

std::expected<void, std::string> FakeLaunchAtLogin::enable() {
  ++enable_calls;
  // enable_calls counts failed attempts too; a failure leaves enabled unchanged.
  if (enable_failure) return std::unexpected(*enable_failure);
  enabled = true;
  return {};
}

std::expected<void, std::string> FakeLaunchAtLogin::disable() {
  ++disable_calls;
  // disable never fails.
  enabled = false;
  return {};
}

std::expected<bool, std::string> FakeLaunchAtLogin::is_enabled() {
  if (query_failure) return std::unexpected(*query_failure);
  return enabled;
}

std::expected<void, std::string> FakeOpener::open_url(const std::string& url) {
  // The target is recorded before the scripted failure, so failed opens still appear in opened.
  opened.push_back(url);
  return scripted(failure);
}

std::expected<void, std::string> FakeOpener::open_path(const std::filesystem::path& path) {
  opened.push_back(path.string());
  return scripted(failure);
}

std::expected<std::optional<std::string>, std::string> FakeCredentialStore::read(const std::string& service,
                                                                                 const std::string& user) {
  // With failure set, read, write and remove return it without touching secrets. An absent pair
  // reads as an empty optional, not as an error.
  if (failure) return std::unexpected(*failure);
  const auto found = secrets.find({service, user});
  if (found == secrets.end()) return std::nullopt;
  return found->second;
}

std::expected<void, std::string> FakeCredentialStore::write(const std::string& service,
                                                            const std::string& user,
                                                            const std::string& secret) {
  if (failure) return std::unexpected(*failure);
  secrets[{service, user}] = secret;
  return {};
}

std::expected<void, std::string> FakeCredentialStore::remove(const std::string& service,
                                                             const std::string& user) {
  if (failure) return std::unexpected(*failure);
  // Erasing an absent pair is a successful no-op.
  secrets.erase({service, user});
  return {};
}

TempDir::TempDir() {
  std::random_device random;
  // Two random numbers in the name keep tests running at the same time from sharing a folder;
  // create_directories throws if the folder cannot be made.
  path_ = std::filesystem::temp_directory_path() /
          ("kivo-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner permissions are added first so remove_all can enter folders a test made read-only;
  // errors are swallowed because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

context::AppContext fake_context() {
  context::AppContext context;
  // KIVO_VERSION comes from the build. The identifier here must match the folder names FakeApp's
  // path helpers hard-code.
  context.identity = {"Kivo", "kivo", KIVO_VERSION, "app.kivo.desktop", "Kivo desktop launcher"};
  // Every command the program declares is allowed from the "main" window, so a call from any other
  // window label should get no permission.
  for (const auto command : commands::command_names()) context.permissions[std::string(command)] = {"main"};
  return context;
}

std::expected<void, std::string> FakeSystem::mark_downloaded(const std::filesystem::path& file,
                                                             std::string_view origin) {
  if (mark_failure) return std::unexpected(*mark_failure);
  const std::lock_guard lock(mutex_);
  // A later mark for the same file replaces the earlier one.
  marks_.insert_or_assign(file, std::string(origin));
  return {};
}

std::optional<std::string> FakeSystem::mark_of(const std::filesystem::path& file) const {
  const std::lock_guard lock(mutex_);
  const auto found = marks_.find(file);
  if (found == marks_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> FakeProxyResolver::curl_proxy_for(const std::string& url) {
  const std::lock_guard lock(mutex_);
  // Every address is recorded, including those answered with no proxy.
  asked_.push_back(url);
  return answer_;
}

void FakeProxyResolver::answer_with(std::optional<std::string> proxy) {
  const std::lock_guard lock(mutex_);
  answer_ = std::move(proxy);
}

std::vector<std::string> FakeProxyResolver::asked() const {
  const std::lock_guard lock(mutex_);
  return asked_;
}

FakePlatform::FakePlatform() {
  // The raw pointer is taken before the unique_ptr is moved; the object stays where it is on the
  // heap, so the pointer stays valid as long as platform owns it.
  auto make = [](auto*& view, auto& owner, auto fake) {
    view = fake.get();
    owner = std::move(fake);
  };
  make(host, platform.host, std::make_unique<FakeHost>());
  make(single_instance, platform.single_instance, std::make_unique<FakeSingleInstance>());
  make(launch_at_login, platform.launch_at_login, std::make_unique<FakeLaunchAtLogin>());
  make(opener, platform.opener, std::make_unique<FakeOpener>());
  make(credentials, platform.credentials, std::make_unique<FakeCredentialStore>());
  make(folders, platform.folders, std::make_unique<FakeKnownFolders>());
  make(system, platform.system, std::make_unique<FakeSystem>());
  make(desktop, platform.desktop, std::make_unique<FakeDesktop>());
  make(input, platform.input, std::make_unique<FakeInput>());
  make(clipboard, platform.clipboard, std::make_unique<FakeClipboard>());
  make(proxy, platform.proxy, std::make_unique<FakeProxyResolver>());
}

FakeApp::FakeApp(std::vector<std::string> arguments) : context(fake_context()) {
  // The folders are set before the App is constructed from fake.platform. temp is declared first
  // in FakeApp, so the folder is removed only after app, context and fake are destroyed.
  fake.folders->local = temp.path() / "local";
  fake.folders->roaming = temp.path() / "roaming";
  app = std::make_unique<App>(fake.platform, context, std::move(arguments));
}

// "app.kivo.desktop" repeats the identifier from fake_context and must change with it.
std::filesystem::path FakeApp::local_dir() const { return temp.path() / "local" / "app.kivo.desktop"; }
std::filesystem::path FakeApp::settings_dir() const { return temp.path() / "roaming" / "app.kivo.desktop"; }
std::filesystem::path FakeApp::log_dir() const { return local_dir() / "logs"; }

// Settings and credentials share settings_dir. An Updates instance is managed too, and the
// reference comes from the App, not from the local shared_ptr.
AppState& FakeApp::manage_state() {
  auto state = std::make_shared<AppState>();
  state->settings_dir = settings_dir();
  state->credential_dir = settings_dir();
  state->log_dir = log_dir();
  state->catalogs_dir = local_dir() / "catalogs";
  state->documents_dir = local_dir() / "documents";
  app->manage(state);
  app->manage(std::make_shared<updates::Updates>());
  return app_state_of(*app);
}

RecordedCall::RecordedCall(std::string name, nlohmann::ordered_json args, std::string window)
    : record_(std::make_shared<Record>()) {
  // The responder holds its own shared_ptr to the record, so answers still land after release() or
  // after this RecordedCall is gone; each answer keeps its thread for the test to check.
  platform::Responder responder([record = record_](bool ok, const nlohmann::ordered_json& value) {
    std::lock_guard lock(record->mutex);
    record->answers.push_back({ok, value, std::this_thread::get_id()});
    record->changed.notify_all();
  });
  call_.emplace(
      platform::CommandCall{std::move(name), std::move(args), std::move(window), std::move(responder)});
}

std::optional<Answer> RecordedCall::wait_answer() {
  std::unique_lock lock(record_->mutex);
  // The predicate covers answers that came before the wait and spurious wakeups. After 30 seconds
  // without an answer the result is empty, and only the first answer is returned.
  record_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return !record_->answers.empty(); });
  if (record_->answers.empty()) return std::nullopt;
  return record_->answers.front();
}

// Lets a test check that a call was answered exactly once.
std::size_t RecordedCall::answer_count() const {
  std::lock_guard lock(record_->mutex);
  return record_->answers.size();
}

}  // namespace kivo::fakes
