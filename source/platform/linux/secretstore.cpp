#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/sharedlibrary.h"
#include "platform/credentials.h"

#if HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace tarvox {
namespace {

constexpr char kLogName[] = "CredentialStore";

#if HAVE_LIBSECRET

constexpr char kApplication[] = "TarvoxAssist";

// libsecret and the GIO it pulls in are loaded when the password store is
// first asked for, not at every start: loading them costs the window about
// ten milliseconds before its first paint.
#define TARVOX_SECRET_FUNCTIONS(X)     \
  X(secret_value_new)                 \
  X(secret_value_unref)               \
  X(secret_value_get)                 \
  X(secret_password_store_binary_sync) \
  X(secret_password_lookup_binary_sync) \
  X(secret_password_clear_sync)       \
  X(secret_service_get_sync)          \
  X(secret_service_disconnect)        \
  X(g_error_free)                     \
  X(g_utf8_validate)                  \
  X(g_object_unref)                   \
  X(g_bus_get_sync)                   \
  X(g_dbus_connection_set_exit_on_close) \
  X(g_dbus_connection_close_sync)

struct SecretApi {
#define TARVOX_SECRET_MEMBER(name) decltype(&::name) name = nullptr;
  TARVOX_SECRET_FUNCTIONS(TARVOX_SECRET_MEMBER)
#undef TARVOX_SECRET_MEMBER
};

std::atomic<bool> secretLoaded{false};

// The loaded library, or nullptr when the machine lacks it (then passwords
// go to the protected file, as without a Secret Service).
const SecretApi* LoadSecret() {
  static const SecretApi* const loaded = []() -> const SecretApi* {
    static SecretApi api;
    const SharedLibrary lib = SharedLibrary::Open({"libsecret-1.so.0"}, kLogName, kLogInfo);
    if (!lib.loaded()) return nullptr;
    // The GLib functions come from libsecret's own dependencies.
#define TARVOX_SECRET_RESOLVE(name) \
    if (!lib.Resolve(api.name, #name)) return nullptr;
    TARVOX_SECRET_FUNCTIONS(TARVOX_SECRET_RESOLVE)
#undef TARVOX_SECRET_RESOLVE
    secretLoaded.store(true);
    return &api;
  }();
  return loaded;
}

// Only where LoadSecret() gave the library.
const SecretApi& Secret() { return *LoadSecret(); }

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.tarvox.TarvoxAssist.Password",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) Secret().g_error_free(error);
  }
  const char* text() const { return error && error->message ? error->message : "unknown"; }
};

// Attribute values travel as D-Bus strings, which must be UTF-8.
bool UsableAccount(const std::string& account) {
  return !account.empty() && Secret().g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr);
}

class SecretServiceStore final : public CredentialStore {
 public:
  bool Store(const std::string& account, const std::string& password) override {
    if (!UsableAccount(account)) return false;
    ErrorHolder e;
    // Stored as bytes, so any password the client accepts comes back as it was.
    SecretValue* value = Secret().secret_value_new(password.data(), static_cast<gssize>(password.size()),
                                          "application/octet-stream");
    const std::string label = std::string(kApplication) + " " + account;
    const gboolean ok = Secret().secret_password_store_binary_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &e.error,
        "application", kApplication, "account", account.c_str(), nullptr);
    Secret().secret_value_unref(value);
    if (!ok) WriteLog(0, kLogError, "%s: cannot store a password: %s", kLogName, e.text());
    return ok != FALSE;
  }

  std::optional<std::string> Load(const std::string& account) override {
    if (!UsableAccount(account)) return std::nullopt;
    ErrorHolder e;
    SecretValue* value = Secret().secret_password_lookup_binary_sync(
        Schema(), nullptr, &e.error, "application", kApplication, "account", account.c_str(),
        nullptr);
    if (!value) {
      if (e.error) WriteLog(0, kLogError, "%s: cannot read a password: %s", kLogName, e.text());
      return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = Secret().secret_value_get(value, &length);
    std::string password(bytes, length);
    Secret().secret_value_unref(value);
    return password;
  }

  bool Clear() override {
    ErrorHolder e;
    Secret().secret_password_clear_sync(Schema(), nullptr, &e.error, "application", kApplication, nullptr);
    if (e.error) {
      WriteLog(0, kLogError, "%s: cannot forget the passwords: %s", kLogName, e.text());
      return false;
    }
    return true;
  }

  const char* Name() const override { return "secret-service"; }
};

// Without a session bus GLib would try to autolaunch one (through X11);
// there is nothing to find then, so do not even ask.
bool SessionBusExpected() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

#endif  // HAVE_LIBSECRET

std::unique_ptr<CredentialStore> SecretServiceOrNull(const std::string&) {
  return OpenSecretServiceStore();
}

}  // namespace

std::unique_ptr<CredentialStore> OpenSecretServiceStore() {
#if HAVE_LIBSECRET
  if (!SessionBusExpected()) {
    WriteLog(0, kLogInfo, "%s: no session bus; passwords go to the protected file.", kLogName);
    return nullptr;
  }
  if (LoadSecret() == nullptr) return nullptr;
  ErrorHolder e;
  SecretService* service = Secret().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
  if (!service) {
    WriteLog(0, kLogInfo, "%s: no Secret Service (%s); passwords go to the protected file.",
             kLogName, e.text());
    return nullptr;
  }
  Secret().g_object_unref(service);
  return std::make_unique<SecretServiceStore>();
#else
  WriteLog(0, kLogInfo, "%s: built without the Secret Service; passwords go to the protected file.",
           kLogName);
  return nullptr;
#endif
}

void ReleaseSecretService() {
#if HAVE_LIBSECRET
  // Nothing to release when the store was never opened.
  if (!secretLoaded.load()) return;
  Secret().secret_service_disconnect();
  // GLib keeps the session connection as a process-wide singleton that ends
  // the process when the bus closes under it; close it ourselves instead.
  if (!SessionBusExpected()) return;
  if (GDBusConnection* bus = Secret().g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    Secret().g_dbus_connection_set_exit_on_close(bus, FALSE);
    Secret().g_dbus_connection_close_sync(bus, nullptr, nullptr);
    Secret().g_object_unref(bus);
  }
#endif
}

void RegisterPlatformCredentialStore() { SetCredentialStoreFactory(&SecretServiceOrNull); }

}  // namespace tarvox
