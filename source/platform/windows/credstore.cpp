// Remembered passwords in the Windows Credential Manager: generic
// credentials of the user, one per account, never in a file.
#include <windows.h>
#include <wincred.h>

#include "core/log.h"
#include "core/secureerase.h"
#include "core/windows/widetext.h"
#include "platform/credentials.h"

namespace tarvox {
namespace {

// Every stored target starts with this prefix, which is the only thing Clear uses to find them.
constexpr wchar_t kTargetPrefix[] = L"TarvoxAssist/";

std::wstring TargetOf(const std::string& account) { return kTargetPrefix + Widen(account); }

class CredentialManagerStore final : public CredentialStore {
 public:
  bool Store(const std::string& account, const std::string& password) override {
    // The limit is in bytes, and the password is stored as its raw narrow bytes without a
    // terminator.
    if (password.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
      WriteLog(0, kLogError, "%s: the password is too long to remember", Name());
      return false;
    }
    std::wstring target = TargetOf(account);
    std::wstring user = Widen(account);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    // The pointers refer to the locals target and user, which stay alive until CredWriteW returns.
    cred.TargetName = target.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(password.size());
    // The const_cast is only there because the field is not const; the blob is only passed to
    // CredWriteW.
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(password.data()));
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    // Writing the same target and type again replaces the old credential, so each account has at
    // most one.
    if (!::CredWriteW(&cred, 0)) {
      WriteLog(0, kLogError, "%s: CredWriteW failed: %lu", Name(), ::GetLastError());
      return false;
    }
    return true;
  }

  std::optional<std::string> Load(const std::string& account) override {
    PCREDENTIALW cred = nullptr;
    if (!::CredReadW(TargetOf(account).c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      const DWORD e = ::GetLastError();
      // ERROR_NOT_FOUND just means nothing is remembered for the account, so it is not logged.
      if (e != ERROR_NOT_FOUND) WriteLog(0, kLogError, "%s: CredReadW failed: %lu", Name(), e);
      return std::nullopt;
    }
    std::string password(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    // The buffer the API returned is wiped before it is freed; the returned string still holds the
    // password.
    SecureEraseBytes(cred->CredentialBlob, cred->CredentialBlobSize);
    ::CredFree(cred);
    return password;
  }

  bool Clear() override {
    DWORD count = 0;
    PCREDENTIALW* creds = nullptr;
    const std::wstring filter = std::wstring(kTargetPrefix) + L"*";
    if (!::CredEnumerateW(filter.c_str(), 0, &count, &creds)) {
      const DWORD e = ::GetLastError();
      // No matching credentials means there is nothing to clear, which counts as success.
      if (e == ERROR_NOT_FOUND) return true;
      WriteLog(0, kLogError, "%s: CredEnumerateW failed: %lu", Name(), e);
      return false;
    }
    bool ok = true;
    for (DWORD i = 0; i < count; ++i) {
      if (creds[i]->Type != CRED_TYPE_GENERIC) continue;
      // Only our own: the filter is a prefix match, check it once more.
      const std::wstring_view target = creds[i]->TargetName ? creds[i]->TargetName : L"";
      if (target.substr(0, wcslen(kTargetPrefix)) != kTargetPrefix) continue;
      // A credential already gone by the time of deletion is not a failure; other failures set ok
      // to false but the loop keeps deleting.
      if (!::CredDeleteW(creds[i]->TargetName, CRED_TYPE_GENERIC, 0) && ::GetLastError() != ERROR_NOT_FOUND)
        ok = false;
    }
    ::CredFree(creds);
    return ok;
  }

  const char* Name() const override { return "credential-manager"; }
};

// The account argument is ignored; every store uses the same Credential Manager.
std::unique_ptr<CredentialStore> OpenCredentialManager(const std::string&) {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace

// Windows has no Secret Service; its Credential Manager takes that place.
std::unique_ptr<CredentialStore> OpenSecretServiceStore() { return OpenCredentialManager({}); }

// Nothing is held between calls, so there is nothing to release.
void ReleaseSecretService() {}

void RegisterPlatformCredentialStore() { SetCredentialStoreFactory(&OpenCredentialManager); }

}  // namespace tarvox
