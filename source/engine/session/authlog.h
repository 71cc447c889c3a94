#pragma once

#include <array>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/inistore.h"

namespace tarvox {

// The outcomes of the last logins that ended in a success or a refusal, kept
// across runs in the application profile ("AUTHLOG": "Entries", "LOG#0" the
// newest ...). A ring of five slots: w is the next slot to write, t the
// oldest. The main window adds on the UI thread; the fault-detection window
// reads from its own thread, so every operation takes the ring's lock.
class AuthLog {
 public:
  static constexpr int kSlots = 5;
  // Longest entry text kept in a slot (bytes, cut at a character boundary).
  static constexpr size_t kEntryMax = 1023;

  // "YYYY-MM-DD hh:mm:ss: code text" in local time, cut to kEntryMax.
  static std::string FormatEntry(int code, std::string_view text, std::time_t when);

  void AddAuthLog(int code, std::string_view text, std::time_t when = std::time(nullptr));
  // Appends the stored entries, oldest first, so that the newest-first order
  // afterwards is the stored order. A missing section loads nothing.
  void LoadAuthLog(const IniFile& profile);
  void SaveAuthLog(IniFile& profile) const;
  // The slots newest first, empty slots included (callers skip those).
  std::vector<std::string> NewestFirst() const;

 private:
  std::vector<int> newestFirstSlots() const;

  mutable std::mutex m_mutex;
  std::array<std::string, kSlots> m_slots;
  int m_w = 0;
  int m_t = 0;
};

}  // namespace tarvox
