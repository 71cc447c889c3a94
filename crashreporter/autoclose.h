#pragma once

#include <ctime>
#include <string>

namespace tarvox {

// The reporter's window closes itself after three minutes without the user,
// at most five times within a day; the count lives in
// <configDir>config/preferences.ini, section CrashReporter. Without a
// readable file the window never closes by itself.
class AutoCloseBook {
 public:
  static constexpr int kMaxPerDay = 5;
  static constexpr int kDelayMs = 180000;
  static constexpr std::time_t kPeriod = 86400;

  explicit AutoCloseBook(std::string iniPath) : m_path(std::move(iniPath)) {}
  static std::string PathIn(const std::string& configDir);

  // Whether this window may close by itself.
  bool Allowed(std::time_t now) const;
  // Notes one automatic close at `now`.
  void NoteClose(std::time_t now) const;

 private:
  std::string m_path;
};

}  // namespace tarvox
