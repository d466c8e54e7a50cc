// A scripted stand-in for every platform interface: it records what the program asks for and
// answers with whatever the test set up, failures included.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/state.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_input.h"
#include "platform/platform.h"

namespace kivo::fakes {

using Failure = std::optional<std::string>;

struct EmittedEvent {
  std::string event;
  nlohmann::ordered_json payload;
  std::optional<std::string> label;
};

struct FakeWindow {
  platform::WindowSpec spec;
  bool visible = false;
  bool focused = false;
  std::optional<platform::PhysicalPosition> position;
};

class FakeHost : public platform::Host {
 public:
  // Runs `on_ready`, then the queued work until exit() is asked for; returns the exit code, or
  // kIdle when the queue ran dry first (a real loop would wait for events then).
  static constexpr int kIdle = -1;
  int run(std::function<void()> on_ready) override;
  void post_to_main(std::function<void()> work) override;
  void exit(int code) override;
  void set_command_handler(platform::CommandHandler handler) override;
  void set_window_event_handler(platform::WindowEventHandler handler) override;
  std::expected<void, std::string> emit(const std::string& event, const nlohmann::ordered_json& payload,
                                        const std::optional<std::string>& label) override;
  std::expected<void, std::string> create_window(const platform::WindowSpec& spec) override;
  bool has_window(const std::string& label) const override;
  bool is_visible(const std::string& label) const override;
  void show_window(const std::string& label) override;
  void hide_window(const std::string& label) override;
  void focus_window(const std::string& label) override;
  void move_window(const std::string& label, platform::PhysicalPosition position) override;
  void resize_window(const std::string& label, platform::LogicalSize size) override;
  void center_window(const std::string& label) override;
  std::expected<void, std::string> create_tray(const platform::TraySpec& spec,
                                               platform::TrayMenuHandler on_menu,
                                               platform::TrayClickHandler on_click) override;
  std::expected<void, std::string> set_tray_menu(const std::string& id,
                                                 const std::vector<platform::TrayMenuItem>& menu) override;
  std::expected<void, std::string> set_tray_tooltip(const std::string& id,
                                                    const std::string& tooltip) override;
  bool has_tray(const std::string& id) const override;

  // Runs the work queued so far (and what it queues in turn); returns how many items ran.
  std::size_t drain();
  std::vector<EmittedEvent> events() const;
  std::vector<std::string> created_labels() const;
  std::optional<FakeWindow> window(const std::string& label) const;
  std::optional<int> exit_code() const;
  // Window calls in order: "create_window main", "show_window main", "move_window main 10 20" ...
  std::vector<std::string> calls() const;
  // The window calls made on a thread other than the one that made the host (the main thread).
  std::vector<std::string> calls_off_main() const;

  // Scripted answers.
  std::map<std::string, std::string> window_failures;  // label -> error of create_window
  Failure emit_failure;
  Failure tray_failure;

  // What the program handed over.
  platform::CommandHandler command_handler;
  platform::WindowEventHandler window_event_handler;
  std::optional<platform::TraySpec> tray;
  platform::TrayMenuHandler tray_menu_handler;
  platform::TrayClickHandler tray_click_handler;

 private:
  void record_call(const std::string& call);
  // Records the call and applies `change` to the window when it exists (a missing one is tolerated).
  void update_window(const std::string& call, const std::string& label,
                     const std::function<void(FakeWindow&)>& change, const std::string& detail = "");

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> created_;
  std::map<std::string, FakeWindow> windows_;
  std::optional<int> exit_code_;
  std::vector<std::string> calls_;
  std::vector<std::string> calls_off_main_;
  std::thread::id main_thread_ = std::this_thread::get_id();
};

class FakeSingleInstance : public platform::SingleInstance {
 public:
  bool claim(const std::vector<std::string>& arguments, platform::SecondInstanceHandler on_second) override;
  void release() override { released = true; }
  bool released = false;
  bool first = true;  // false: another instance runs
  std::optional<std::vector<std::string>> claimed_with;
  platform::SecondInstanceHandler on_second;
};

class FakeLaunchAtLogin : public platform::LaunchAtLogin {
 public:
  void configure(const std::vector<std::string>& arguments) override { configured_with = arguments; }
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;
  std::expected<bool, std::string> is_enabled() override;
  bool enabled = false;
  int enable_calls = 0;
  int disable_calls = 0;
  Failure enable_failure;
  Failure query_failure;
  std::optional<std::vector<std::string>> configured_with;
};

class FakeOpener : public platform::Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::vector<std::string> opened;  // urls and paths in call order
  Failure failure;
};

class FakeCredentialStore : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& user) override;
  std::expected<void, std::string> write(const std::string& service, const std::string& user,
                                         const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service, const std::string& user) override;
  std::map<std::pair<std::string, std::string>, std::string> secrets;
  Failure failure;  // every call fails with it
};

class FakeKnownFolders : public platform::KnownFolders {
 public:
  std::optional<std::filesystem::path> local_app_data() override { return local; }
  std::optional<std::filesystem::path> roaming_app_data() override { return roaming; }
  std::optional<std::filesystem::path> local;
  std::optional<std::filesystem::path> roaming;
};

// Scripted system facts; the download marks it was asked for, by file.
class FakeSystem : public platform::System {
 public:
  std::optional<std::string> release_text() override { return release; }
  std::string architecture() override { return "x86_64"; }
  std::optional<std::string> name_variable() override { return variable; }
  std::optional<std::string> host_name_text() override { return host_name; }
  std::expected<void, std::string> mark_downloaded(const std::filesystem::path& file,
                                                   std::string_view origin) override;
  std::optional<std::string> mark_of(const std::filesystem::path& file) const;

  std::optional<std::string> release = "PRETTY_NAME=\"Test Linux 1\"\n";
  std::optional<std::string> variable;
  std::optional<std::string> host_name = "test-host\n";
  std::optional<std::string> mark_failure;  // every mark fails with it

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::string> marks_;
};

// Scripted proxy settings: `answer` for every address (none: a direct connection), and the addresses
// asked for in order. Asked from request threads.
class FakeProxyResolver : public platform::ProxyResolver {
 public:
  std::optional<std::string> curl_proxy_for(const std::string& url) override;
  void answer_with(std::optional<std::string> proxy);
  std::vector<std::string> asked() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> answer_;
  std::vector<std::string> asked_;
};

// A folder removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The context the fake runs with: the real identity, no assets, every program command for "main".
context::AppContext fake_context();

// The fakes with raw views for the test, and the platform that owns them.
struct FakePlatform {
  FakePlatform();
  platform::Platform platform;
  FakeHost* host;
  FakeSingleInstance* single_instance;
  FakeLaunchAtLogin* launch_at_login;
  FakeOpener* opener;
  FakeCredentialStore* credentials;
  FakeKnownFolders* folders;
  FakeSystem* system;
  FakeDesktop* desktop;
  FakeInput* input;
  FakeClipboard* clipboard;
  FakeProxyResolver* proxy;
};

// An App over the fake platform with temporary known folders ("local" and "roaming").
struct FakeApp {
  explicit FakeApp(std::vector<std::string> arguments = {"kivo"});
  std::filesystem::path local_dir() const;     // local data folder + identifier
  std::filesystem::path settings_dir() const;  // roaming folder + identifier
  std::filesystem::path log_dir() const;
  // Puts a fresh AppState under management without running setup.
  AppState& manage_state();

  TempDir temp;
  FakePlatform fake;
  context::AppContext context;
  std::unique_ptr<App> app;
};

// The answer a command call got, and on which thread.
struct Answer {
  bool ok = false;
  nlohmann::ordered_json value;
  std::thread::id thread;
};

// A command call whose answers are collected for the test.
class RecordedCall {
 public:
  RecordedCall(std::string name, nlohmann::ordered_json args = nlohmann::ordered_json::object(),
               std::string window = "main");
  platform::CommandCall& call() { return *call_; }
  // Waits (bounded, to keep a broken test from hanging) until the call has been answered.
  std::optional<Answer> wait_answer();
  std::size_t answer_count() const;
  // Drops this side's copy of the responder, as the host does once the handler returned.
  void release() { call_.reset(); }

 private:
  struct Record {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answer> answers;
  };
  std::shared_ptr<Record> record_;
  std::optional<platform::CommandCall> call_;
};

}  // namespace kivo::fakes
