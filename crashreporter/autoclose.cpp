/*
 * Counts the reporter window's automatic closes in an INI file. NoteClose stores the count plus
 * one together with the close time. CountAt reads the count as zero once more than kPeriod seconds
 * separate `now` from the last stored close, so each close restarts the period.
 */
#include "autoclose.h"

#include <fcntl.h>

#include <cstdlib>
#include <string>

#include "core/inistore.h"
#include "core/privatefile.h"

namespace tarvox {
namespace {
constexpr char kSection[] = "CrashReporter";

// Automatic closes in the period that `now` falls into.
int CountAt(const IniFile& ini, std::time_t now) {
  // A missing time reads as 0, so the period has passed and the count starts from zero.
  const std::string last = ini.GetString(kSection, "LastRestartTime", "0", 32);
  if (static_cast<long long>(now) - std::strtoll(last.c_str(), nullptr, 10) >
      AutoCloseBook::kPeriod) {
    return 0;
  }
  return ini.GetInt(kSection, "RestartCount", 0);
}

}  // namespace

std::string AutoCloseBook::PathIn(const std::string& configDir) {
  return configDir + "config/preferences.ini";
}

bool AutoCloseBook::Allowed(std::time_t now) const {
  FileProblem problem = FileProblem::None;
  if (!OpenPrivateFile(m_path, O_RDONLY, &problem)) return false;
  return CountAt(IniFile(m_path), now) < kMaxPerDay;
}

void AutoCloseBook::NoteClose(std::time_t now) const {
  IniFile ini(m_path);
  ini.WriteInt(kSection, "RestartCount", CountAt(ini, now) + 1);
  ini.WriteString(kSection, "LastRestartTime", std::to_string(static_cast<long long>(now)));
}

}  // namespace tarvox
