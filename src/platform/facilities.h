// System facilities the program uses beside the windows: single instance, launch at login, the
// opener, the credential store and the known folders.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::platform {

using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& arguments, const std::string& working_folder)>;

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Called before anything else starts. Returns true when this process is the first instance: it
  // then serves later launches, calling `on_second` on the main thread (through the host loop).
  // Returns false when another instance of the same user runs and took the hand-over: this process
  // must end without doing anything else.
  virtual bool claim(const std::vector<std::string>& arguments, SecondInstanceHandler on_second) = 0;
  // The first step of quitting: from here on a new launch starts an instance of its own instead of
  // handing over to this one, which is going away.
  virtual void release() = 0;
};

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // The entry starts the program with `arguments` (set once at start-up).
  virtual void configure(const std::vector<std::string>& arguments) = 0;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
  virtual std::expected<bool, std::string> is_enabled() = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens with the desktop's default handler; never through a shell.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when the entry holds no secret.
  virtual std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                                      const std::string& user) = 0;
  virtual std::expected<void, std::string> write(const std::string& service, const std::string& user,
                                                 const std::string& secret) = 0;
  // Deleting an entry that does not exist is no failure.
  virtual std::expected<void, std::string> remove(const std::string& service, const std::string& user) = 0;
};

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The per-user folders for local data and for roaming settings; none when they cannot be found.
  virtual std::optional<std::filesystem::path> local_app_data() = 0;
  virtual std::optional<std::filesystem::path> roaming_app_data() = 0;
};

}  // namespace kivo::platform
