// Every INI file the client reads comes from disk, where anyone who could
// write it may have put anything: Config.ini, the profile, deploy.ini. The
// reader takes any bytes, a write then reads back what it wrote, and a
// write never lets a value forge a key of its own.
//
// Input: one byte choosing the names, then the file's content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/inistore.h"

namespace {

constexpr const char* kSections[] = {"Parameters", "parameters", "Servers", "Keys", "MRU", ""};
constexpr const char* kKeys[] = {"DebugLevel", "debuglevel", "LoginServer", "Key", "a b", ""};
constexpr const char* kValues[] = {"7", "", "login.example:8080", "a;b", "x=y", "[Keys]"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string section = kSections[pick % 6];
  const std::string key = kKeys[(pick / 6) % 6];
  const std::string value = kValues[(pick / 36) % 6];

  const tarvox::IniView view{content};
  const std::string before = view.GetString(section, key, "default", 256);
  if (before.size() > 255) std::abort();
  (void)view.GetInt(section, key, -1);
  (void)view.HasKey(section, "LoginServer");
  (void)tarvox::ParseProfileInt(content);

  // Names are our own and never hold a line break; a written value then
  // reads back as written, whatever was in the file.
  const std::optional<std::string> written = tarvox::EditIniText(content, section, key, &value);
  if (!written) return 0;
  const tarvox::IniView after{*written};
  if (!key.empty() && after.GetString(section, key, "missing", 4096) != value) std::abort();
  // Deleting takes away at most that one line.
  const std::optional<std::string> deleted = tarvox::EditIniText(*written, section, key, nullptr);
  if (!deleted || deleted->size() > written->size()) std::abort();
  return 0;
}
