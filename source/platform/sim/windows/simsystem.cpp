/*
 * Reads and replaces the simulation file and answers two small system questions on Windows, and
 * watches the file by re-reading it. The watch keeps the last text it read, or nullopt when the
 * file was missing or unreadable. It reports a change when a new read differs from that text.
 * ReplaceSimFile renames a finished file over the simulation file and retries briefly while
 * another handle blocks the rename.
 */
#include <windows.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core/windows/widetext.h"
#include "platform/changesignal.h"
#include "platform/sim/simsystem.h"

namespace tarvox {
namespace {

// Windows has no inotify; the simulation file is small, so the watch reads it
// every 50 ms and reports when what it holds (or whether it exists) changed.
class SimAddressWatch final : public AddressWatch {
 public:
  explicit SimAddressWatch(const std::string& path) : m_path(path), m_last(ReadSimFile(m_path)) {}

  WatchResult WaitForChange() override {
    return m_signal.Wait([this] {
      auto now = ReadSimFile(m_path);
      // Two nullopt values compare equal, so a file that stays missing reports nothing, while the
      // file appearing or vanishing counts as a change.
      if (now == m_last) return false;
      m_last = std::move(now);
      return true;
    });
  }
  void Cancel() override { m_signal.Cancel(); }

 private:
  const std::string m_path;
  std::optional<std::string> m_last;  // only the waiting thread touches it
  ChangeSignal m_signal;
};

}  // namespace

std::unique_ptr<AddressWatch> WatchSimFile(const std::string& path) {
  return std::make_unique<SimAddressWatch>(path);
}

std::optional<std::string> ReadSimFile(const std::string& path) {
  HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buf[8192];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ::ReadFile(file, buf, sizeof buf, &n, nullptr) != FALSE) && n > 0) text.append(buf, n);
  ::CloseHandle(file);
  // A failed read drops any partial text, so the watch sees a read error the same way as a missing
  // file.
  if (!ok) return std::nullopt;
  return text;
}

bool ReplaceSimFile(const std::string& from, const std::string& to, int& error) {
  const std::wstring wideFrom = Widen(from), wideTo = Widen(to);
  // Only access-denied and sharing errors are retried: 41 tries with 25 ms between them, about one
  // second in all; any other error fails at once with its code in `error`.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = static_cast<int>(::GetLastError());
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    if (attempt == 40) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::string EnvironmentText(const char* name) {
  const std::wstring wide = Widen(name);
  const DWORD need = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (need == 0) return {};
  // The first call returns the size including the terminator, the second the characters copied
  // without it: "abc" gives need 4, then n 3, and the value is resized to 3.
  std::wstring value(need, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), need);
  // If the variable grew between the two calls, n is at least need and the result is empty.
  value.resize(n < need ? n : 0);
  return Narrow(value);
}

bool IsProgramFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace tarvox
