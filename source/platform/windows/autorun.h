#pragma once

#include <optional>
#include <string>

namespace tarvox {

// The "Run" values that start the program with the user's session.
struct RunKeys {
  std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::wstring valueName = L"TarvoxAssist";
};

// On: the current user's value names the program (quoted, so a folder with
// blanks cannot start another program). Off: the value goes from the current
// user's key and from the machine's, which is only ever cleaned.
bool SetRunValue(const RunKeys& keys, const std::wstring& programPath, bool on);
// Whether either key has the value.
std::optional<bool> RunValueSet(const RunKeys& keys);
// The command the current user's value holds; nullopt without one.
std::optional<std::wstring> RunValueText(const RunKeys& keys);

}  // namespace tarvox
