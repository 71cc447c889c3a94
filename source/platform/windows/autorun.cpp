/*
 * Manages the registry Run value that starts the program at logon, in the current user's and the
 * machine's Run keys. Turning it on writes the quoted program path only to the user's key. Turning
 * it off deletes the value from both keys but reports only the user's result. The queries read the
 * user's key, and RunValueSet also reads the machine's key.
 */
#include "platform/windows/autorun.h"

#include <windows.h>

#include "core/log.h"

namespace tarvox {
namespace {

constexpr char kLogName[] = "SetAutoRun";

// Returns true when the value is absent afterwards; a missing key or a missing value counts as
// success.
bool DeleteValue(HKEY root, const RunKeys& keys) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, keys.key.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return true;  // no key, no value
  const LSTATUS rc = ::RegDeleteValueW(key, keys.valueName.c_str());
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool HasValue(HKEY root, const RunKeys& keys) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, keys.key.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  const LSTATUS rc = ::RegQueryValueExW(key, keys.valueName.c_str(), nullptr, &type, nullptr, &size);
  ::RegCloseKey(key);
  // size is in bytes and includes the terminator, so an empty string (size 2) counts as not set.
  return rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > sizeof(wchar_t);
}

}  // namespace

bool SetRunValue(const RunKeys& keys, const std::wstring& programPath, bool on) {
  if (!on) {
    const bool user = DeleteValue(HKEY_CURRENT_USER, keys);
    if (!user) WriteLog(0, kLogError, "%s: cannot remove the user's Run value", kLogName);
    DeleteValue(HKEY_LOCAL_MACHINE, keys);  // needs administrator rights; tried, not required
    return user;
  }
  // A path containing a quote could not be enclosed in quotes, so it is refused, as is an empty
  // path.
  if (programPath.empty() || programPath.find(L'"') != std::wstring::npos) return false;
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, keys.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    WriteLog(0, kLogError, "%s: cannot open the user's Run key", kLogName);
    return false;
  }
  const std::wstring command = L"\"" + programPath + L"\"";
  const LSTATUS rc = ::RegSetValueExW(key, keys.valueName.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(command.c_str()),
                                      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) WriteLog(0, kLogError, "%s: cannot set the Run value: %ld", kLogName, rc);
  return rc == ERROR_SUCCESS;
}

std::optional<bool> RunValueSet(const RunKeys& keys) {
  // Always returns a value, never nullopt.
  return HasValue(HKEY_CURRENT_USER, keys) || HasValue(HKEY_LOCAL_MACHINE, keys);
}

std::optional<std::wstring> RunValueText(const RunKeys& keys) {
  wchar_t text[1024];
  // The buffer holds 1024 wide characters, so a longer value makes the call fail and gives
  // nullopt. Only the user's key is read here.
  DWORD size = sizeof text;
  if (::RegGetValueW(HKEY_CURRENT_USER, keys.key.c_str(), keys.valueName.c_str(), RRF_RT_REG_SZ, nullptr,
                     text, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(text);
}

}  // namespace tarvox
