/*
 * Keeps a five-slot ring of timestamped login outcomes under one mutex and moves it to and from
 * the profile. AddAuthLog formats outside the lock, then writes at w. newestFirstSlots walks back
 * from w-1 to t, which both NewestFirst and SaveAuthLog use. SaveAuthLog stores that order as
 * LOG#0, LOG#1 and so on, and LoadAuthLog replays it from the highest index.
 */
#include "engine/session/authlog.h"

#include <algorithm>
#include <cstdio>

namespace tarvox {
namespace {

constexpr char kSection[] = "AUTHLOG";
constexpr char kEntries[] = "Entries";

std::string SlotKey(int i) { return "LOG#" + std::to_string(i); }

}  // namespace

std::string AuthLog::FormatEntry(int code, std::string_view text, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d: %d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, code);
  std::string entry = prefix;
  entry.append(text);
  return CutText(entry, kEntryMax);
}

void AuthLog::AddAuthLog(int code, std::string_view text, std::time_t when) {
  std::string entry = FormatEntry(code, text, when);
  std::scoped_lock lock(m_mutex);
  m_slots[static_cast<size_t>(m_w)] = std::move(entry);
  m_w = (m_w + 1) % kSlots;
  // Once w lands just past t, the ring counts as full and t advances with w; from then on the two
  // stay equal. For example, the first Add on a fresh ring makes both 1.
  if (m_w == (m_t + 1) % kSlots) m_t = (m_t + 1) % kSlots;
}

std::vector<int> AuthLog::newestFirstSlots() const {
  std::vector<int> order;
  // t < w only after a load that has not yet wrapped. For example, with w = t = 2, the walk gives
  // slots 1, 0, 4, 3, 2.
  if (m_t < m_w) {
    for (int i = m_w - 1; i >= m_t; --i) order.push_back(i);
  } else {
    for (int i = m_w - 1; i >= 0; --i) order.push_back(i);
    for (int i = kSlots - 1; i >= m_t; --i) order.push_back(i);
  }
  return order;
}

std::vector<std::string> AuthLog::NewestFirst() const {
  std::scoped_lock lock(m_mutex);
  std::vector<std::string> entries;
  for (int i : newestFirstSlots()) entries.push_back(m_slots[static_cast<size_t>(i)]);
  return entries;
}

void AuthLog::LoadAuthLog(const IniFile& profile) {
  const int n = std::min(profile.GetInt(kSection, kEntries, 0), kSlots);
  std::scoped_lock lock(m_mutex);
  // LOG#n-1 is read first, so LOG#0 lands at w-1, the newest position.
  for (int i = n - 1; i >= 0; --i) {
    m_slots[static_cast<size_t>(m_w)] = profile.GetString(kSection, SlotKey(i), "", kEntryMax + 1);
    m_w = (m_w + 1) % kSlots;
  }
}

void AuthLog::SaveAuthLog(IniFile& profile) const {
  std::vector<std::string> entries;
  int count = kSlots;
  {
    std::scoped_lock lock(m_mutex);
    // A full ring saves all five slots, empty ones included.
    if (m_t < m_w) count = m_w - m_t;
    for (int i : newestFirstSlots()) entries.push_back(m_slots[static_cast<size_t>(i)]);
  }
  profile.WriteInt(kSection, kEntries, count);
  for (size_t i = 0; i < entries.size(); ++i) {
    profile.WriteString(kSection, SlotKey(static_cast<int>(i)), entries[i]);
  }
}

}  // namespace tarvox
