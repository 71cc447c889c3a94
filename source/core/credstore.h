#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tarvox {

// Remembered passwords, one per account. Implementations: the Secret Service
// (preferred whenever the session has one) and a file readable only by the
// user. Neither ever logs a password.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual bool Store(const std::string& account, const std::string& password) = 0;
  virtual std::optional<std::string> Load(const std::string& account) = 0;
  // Forgets every remembered password.
  virtual bool Clear() = 0;
  virtual const char* Name() const = 0;
};

// A file of mode 0600 (created exclusively, replaced atomically) in the
// configuration folder. Lines are "account<TAB>base64(password)"; Base64 only
// keeps any byte of a password intact, it is no protection; the file mode is.
class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::string path) : m_path(std::move(path)) {}
  bool Store(const std::string& account, const std::string& password) override;
  std::optional<std::string> Load(const std::string& account) override;
  bool Clear() override;
  const char* Name() const override { return "file"; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Factory for the best store available; the platform layer replaces it with
// one that tries the Secret Service first.
using CredentialStoreFactory = std::unique_ptr<CredentialStore> (*)(const std::string& configDir);
void SetCredentialStoreFactory(CredentialStoreFactory factory);
std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& configDir);

}  // namespace tarvox
