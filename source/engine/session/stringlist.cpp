/*
 * Looks up an entry by index, giving empty text outside 0..Count()-1, and finds the first matching
 * entry by linear search, giving -1 when there is none.
 */
#include "engine/session/stringlist.h"

namespace tarvox {

std::string StringList::GetString(int index) const {
  if (index < 0 || index >= Count()) return {};
  return m_items[static_cast<size_t>(index)];
}

int StringList::Find(std::string_view text) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i] == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tarvox
