#include "core/inistore.h"

#include <climits>
#include <optional>
#include <vector>

#include "core/privatefile.h"

namespace tarvox {
namespace {

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// One line split off the file, with its original line end kept.
struct Line {
  std::string text;  // without line end
  std::string end;   // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string::npos) {
      lines.push_back({content.substr(pos), ""});
      break;
    }
    size_t textEnd = nl;
    std::string end = "\n";
    if (textEnd > pos && content[textEnd - 1] == '\r') {
      --textEnd;
      end = "\r\n";
    }
    lines.push_back({content.substr(pos, textEnd - pos), end});
    pos = nl + 1;
  }
  return lines;
}

// "[name]" -> name; nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  line = Trim(line);
  return !line.empty() && line.front() == ';';
}

// "key=value" -> (key, value), trimmed; nullopt when there is no '='.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
  if (IsComment(line)) return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::make_pair(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
}

std::optional<std::string> Lookup(const std::optional<std::string>& content,
                                  std::string_view section, std::string_view key) {
  if (!content) return std::nullopt;
  bool inSection = false;
  for (const auto& l : SplitLines(*content)) {
    if (auto name = SectionName(l.text)) {
      inSection = IEquals(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (auto kv = KeyValue(l.text); kv && IEquals(kv->first, key)) {
      std::string_view v = kv->second;
      // A value in matching double quotes comes back without them.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return std::nullopt;
}

}  // namespace

int ParseProfileInt(std::string_view text) {
  text = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<int>(value);
}

std::string CutText(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t n = maxBytes;
  // Step back over continuation bytes so no character is split.
  size_t back = n;
  while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
  if (back < n && back + 4 >= n) n = back;
  return std::string(text.substr(0, n));
}

std::string IniView::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t bufSize) const {
  if (bufSize == 0) return {};
  const auto v = Lookup(m_content, section, key);
  return CutText(v ? std::string_view(*v) : def, bufSize - 1);
}

int IniView::GetInt(std::string_view section, std::string_view key, int def) const {
  const auto v = Lookup(m_content, section, key);
  return v ? ParseProfileInt(*v) : def;
}

bool IniView::HasKey(std::string_view section, std::string_view key) const {
  return Lookup(m_content, section, key).has_value();
}

std::optional<std::string> IniFile::Read() const {
  FileProblem problem = FileProblem::None;
  auto content =
      ReadPrivateFile(m_path, kSettingsFileMax, &problem, m_links == Links::FollowForReading);
  if (!content && problem != FileProblem::Missing)
    NoteFileProblemOnce("IniFile", m_path, DescribeFileProblem(problem));
  return content;
}

IniView IniFile::Snapshot() const { return IniView(Read()); }

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t bufSize) const {
  return Snapshot().GetString(section, key, def, bufSize);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int def) const {
  return Snapshot().GetInt(section, key, def);
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  return Snapshot().HasKey(section, key);
}

bool IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
  const std::string v(value);
  return Edit(section, key, &v);
}

bool IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  return Edit(section, key, nullptr);
}

std::optional<std::string> EditIniText(const std::optional<std::string>& content,
                                       std::string_view section, std::string_view key,
                                       const std::string* value) {
  // A line break inside a name or value would forge further keys.
  auto hasBreak = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  if (hasBreak(section) || hasBreak(key) || key.find('=') != std::string_view::npos ||
      section.find(']') != std::string_view::npos || (value && hasBreak(*value)))
    return std::nullopt;

  std::vector<Line> lines = content ? SplitLines(*content) : std::vector<Line>{};
  std::string eol = "\r\n";
  if (content && content->find('\n') != std::string::npos &&
      content->find("\r\n") == std::string::npos)
    eol = "\n";

  const std::string newLine = value ? std::string(key) + "=" + *value : std::string();
  std::optional<size_t> sectionAt;
  std::optional<size_t> lastInSection;  // last key or section line of ours
  bool done = false;
  bool inSection = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (inSection) break;  // our section ended without the key
      inSection = IEquals(*name, section);
      if (inSection) {
        sectionAt = i;
        lastInSection = i;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i].text).empty()) lastInSection = i;
    if (auto kv = KeyValue(lines[i].text); kv && IEquals(kv->first, key)) {
      if (value) {
        lines[i].text = newLine;
      } else {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      }
      done = true;
    }
  }
  if (!done) {
    if (!value) return content.value_or(std::string());  // nothing to delete
    if (sectionAt) {
      const size_t at = *lastInSection + 1;
      // Inserting after a last line that has no line end: give it one.
      if (lines[at - 1].end.empty()) lines[at - 1].end = eol;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{newLine, eol});
    } else {
      if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
      lines.push_back(Line{"[" + std::string(section) + "]", eol});
      lines.push_back(Line{newLine, eol});
    }
  }
  std::string out;
  for (const auto& l : lines) {
    out += l.text;
    out += l.end;
  }
  return out;
}

bool IniFile::Edit(std::string_view section, std::string_view key, const std::string* value) {
  if (!EditIniText(std::string(), section, key, value)) return false;  // refused names

  // Read, change and replace under one lock, so that a writer in another
  // thread or process never replaces the file with a copy that lacks what
  // this one wrote in between.
  const FileEditLock lock(m_path);
  FileProblem problem = FileProblem::None;
  const auto content = ReadPrivateFile(m_path, kSettingsFileMax, &problem);
  if (!content && problem != FileProblem::Missing) {
    // Replacing a file we cannot read would lose everything in it.
    NoteFileProblemOnce("IniFile", m_path, DescribeFileProblem(problem));
    return false;
  }
  if (!content && !value) return true;  // nothing to delete
  const std::optional<std::string> out = EditIniText(content, section, key, value);
  if (!out) return false;
  // Writing what is already there would only cost a rewrite and an fsync;
  // the start-up and every login store values that rarely change.
  if (content && *out == *content) return true;
  if (!ReplacePrivateFile(m_path, *out, kPrivateFileMode, &problem)) {
    if (problem == FileProblem::Symlink || problem == FileProblem::NotRegular)
      NoteFileProblemOnce("IniFile", m_path, DescribeFileProblem(problem));
    return false;
  }
  return true;
}

}  // namespace tarvox
