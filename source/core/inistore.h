#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

// Private-profile (INI) access with the classic semantics: every read and
// write goes to the file at once, key by key; section and key names compare
// case-insensitively; a write replaces one value and keeps every other line,
// comment and key order as it was.
//
// Reads open the file without following a symbolic link and take at most
// 1 MiB; a file that cannot be used reads as missing (every key its default)
// and is named once in the log and on the standard error. Writes are
// serialised inside the process and across processes, so two writers never
// lose each other's keys.
class IniView;
class IniFile {
 public:
  // Files only read and placed by an administrator (deploy.ini) may be links.
  enum class Links { Refuse, FollowForReading };
  explicit IniFile(std::string path, Links links = Links::Refuse)
      : m_path(std::move(path)), m_links(links) {}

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

  // The file read once, for a load that reads many keys in a row.
  IniView Snapshot() const;

 private:
  bool Edit(std::string_view section, std::string_view key, const std::string* value);
  std::optional<std::string> Read() const;
  std::string m_path;
  Links m_links;
};

// One reading of an INI file, with the same reading rules as IniFile.
class IniView {
 public:
  explicit IniView(std::optional<std::string> content) : m_content(std::move(content)) {}
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        size_t bufSize) const;
  int GetInt(std::string_view section, std::string_view key, int def) const;
  bool HasKey(std::string_view section, std::string_view key) const;

 private:
  std::optional<std::string> m_content;
};

// The INI text after one write (value) or delete (nullptr) with the rules of
// IniFile's writes; nullopt when a name or the value is refused (a line
// break, '=' in the key, ']' in the section). `content` nullopt: no file.
std::optional<std::string> EditIniText(const std::optional<std::string>& content,
                                       std::string_view section, std::string_view key,
                                       const std::string* value);

// Integer parsing of the profile reader, shared with callers that parse
// values the same way.
int ParseProfileInt(std::string_view text);

// Cuts text to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutText(std::string_view text, size_t maxBytes);

}  // namespace tarvox
