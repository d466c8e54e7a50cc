/*
 * Keeps credentials in the Secret Service under a schema named after the app's identifier, with
 * "service" and "user" as string attributes. Each call is synchronous and blocks until the service
 * answers. Any error becomes a message saying the store is unavailable.
 */
#include <libsecret/secret.h>

#include "platform/linux/facilities.h"
#include "platform/linux/glib_handles.h"

namespace kivo::platform::linux_desktop {
namespace {

// Secrets live in the Secret Service only; without it there is no store, never a file instead.
std::string unavailable(const GErrorPtr& error) {
  return "The system credential store is not available: " +
         error_text(error, "no answer from the Secret Service") + ".";
}

class SecretServiceStore final : public CredentialStore {
 public:
  // schema_ points into schema_name_'s buffer. The declaration order initialises the string first,
  // and both live as long as the store. Attributes left zeroed end the attribute list.
  explicit SecretServiceStore(const std::string& identifier)
      : schema_name_(identifier + ".Credential"), schema_{} {
    schema_.name = schema_name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& user) override {
    GError* raw_error = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema_, nullptr, &raw_error, "service", service.c_str(),
                                                "user", user.c_str(), nullptr);
    const GErrorPtr error(raw_error);
    if (error) return std::unexpected(unavailable(error));
    // No error and no secret means nothing is stored, which is an empty optional rather than a
    // failure.
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> result(secret);
    secret_password_free(secret);  // wipes the copy libsecret made
    return result;
  }

  std::expected<void, std::string> write(const std::string& service, const std::string& user,
                                         const std::string& secret) override {
    GError* raw_error = nullptr;
    // A visible label such as "api (default)" for the stored item.
    const std::string label = service + " (" + user + ")";
    const gboolean stored = secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &raw_error, "service",
                                                       service.c_str(), "user", user.c_str(), nullptr);
    const GErrorPtr error(raw_error);
    // A failure that comes without an error object still gets the fallback text through
    // error_text.
    if (!stored) return std::unexpected(unavailable(error));
    return {};
  }

  std::expected<void, std::string> remove(const std::string& service, const std::string& user) override {
    GError* raw_error = nullptr;
    // Whether an item was actually removed is ignored, so removing a missing credential succeeds
    // and only an error fails.
    secret_password_clear_sync(&schema_, nullptr, &raw_error, "service", service.c_str(), "user",
                               user.c_str(), nullptr);
    const GErrorPtr error(raw_error);
    if (error) return std::unexpected(unavailable(error));
    return {};
  }

 private:
  std::string schema_name_;
  SecretSchema schema_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store(const std::string& identifier) {
  return std::make_unique<SecretServiceStore>(identifier);
}

}  // namespace kivo::platform::linux_desktop
