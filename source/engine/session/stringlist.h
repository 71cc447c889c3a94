#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvox {

// The small text list behind each drop-down list of the main window: entry i
// belongs to line i of its control. Lives on the UI thread; worker threads
// read what they need from the form snapshot instead.
class StringList {
 public:
  void Append(std::string text) { m_items.push_back(std::move(text)); }
  // The entry at a 0-based index; the empty text for an index outside the list.
  std::string GetString(int index) const;
  // Index of the first entry equal to text (byte for byte), or -1.
  int Find(std::string_view text) const;
  int Count() const { return static_cast<int>(m_items.size()); }
  bool Empty() const { return m_items.empty(); }

 private:
  std::vector<std::string> m_items;
};

}  // namespace tarvox
