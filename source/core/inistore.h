#pragma once

#include <string>
#include <string_view>

namespace tarvox {

// Private-profile (INI) access with the classic semantics: every read and
// write goes to the file at once, key by key; section and key names compare
// case-insensitively; a write replaces one value and keeps every other line,
// comment and key order as it was.
class IniFile {
 public:
  explicit IniFile(std::string path) : m_path(std::move(path)) {}

  const std::string& path() const { return m_path; }

  // The value cut to bufSize - 1 bytes (never inside a UTF-8 sequence), or
  // the default when the key or the file is missing.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        size_t bufSize) const;
  // Optional sign and leading decimal digits; a value that does not begin
  // with a number reads as 0; a missing key gives the default.
  int GetInt(std::string_view section, std::string_view key, int def) const;
  bool HasKey(std::string_view section, std::string_view key) const;

  // Creates the section and the file as needed. The file is replaced
  // atomically, so a crash mid-write never leaves half a file.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInt(std::string_view section, std::string_view key, int value);
  bool DeleteKey(std::string_view section, std::string_view key);

 private:
  bool Edit(std::string_view section, std::string_view key, const std::string* value);
  std::string m_path;
};

// Integer parsing of the profile reader, shared with callers that parse
// values the same way.
int ParseProfileInt(std::string_view text);

// Cuts text to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutText(std::string_view text, size_t maxBytes);

}  // namespace tarvox
