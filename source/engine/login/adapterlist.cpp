/*
 * Turns the system's adapter table into the list the window shows, and decides which entry starts
 * selected. AdapterKindOf sorts a description by substring into wireless, wired or unknown.
 * AdapterKindLabel turns that kind into the prefix of each entry's display text. BuildAdapterList
 * filters, labels and selects in one pass over the table. CompareAddresses stands apart and judges
 * whether an address change calls for a re-check.
 */
#include "engine/login/adapterlist.h"

#include "core/log.h"

namespace tarvox {
namespace {

// Case-sensitive substring test, so "wifi" does not match "WiFi".
bool Has(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

int AdapterKindOf(const std::string& text) {
  // An empty text counts as wireless, not unknown. The wireless words are tried before the wired
  // ones, so a description holding both, such as "Wireless Gigabit Adapter", gives 1.
  if (text.empty()) return 1;
  for (const char* w : {"Wireless", "WiFi", "Wi-Fi", "802.11", "无线", "Advanced-N", "Ultimate-N"})
    if (Has(text, w)) return 1;
  // "FE" is matched anywhere in the text, not only as a word, so any description containing those
  // two capitals counts as wired when no wireless word matched.
  for (const char* w : {"Gigabit", "Ethernet", "GBE", "FE"})
    if (Has(text, w)) return 2;
  return 0;
}

// Any kind other than 1 or 2, 0 included, gets the generic label.
const char* AdapterKindLabel(int kind) {
  if (kind == 1) return "无线:";
  if (kind == 2) return "有线:";
  return "网卡:";
}

AdapterListResult BuildAdapterList(const std::vector<AdapterDescription>& table,
                                   const std::string& defaultAdapter) {
  static constexpr char kName[] = "CTarvoxAssistDlg::InitAdapterList";
  AdapterListResult r;
  // An index into r.entries, not into table: the first kept adapter with ip, mask and gateway all
  // non-zero.
  std::optional<size_t> fallback;
  for (const auto& a : table) {
    // Rows without a name are dropped before the skip checks, so no log line is written for them.
    if (a.name.empty()) continue;
    // The first match wins, in this order. Only the description is checked, and a skipped row can
    // never become the fallback.
    const char* skip = Has(a.description, "Virtual")     ? "virtual"
                       : Has(a.description, "VMware")    ? "VMware"
                       : Has(a.description, "Bluetooth") ? "Bluetooth"
                                                         : nullptr;
    if (skip) {
      WriteLog(0, kLogInfo, "%s:'%s' is %s.", kName, a.description.c_str(), skip);
      continue;
    }
    // Taken before the push, so size() is the index the new entry gets; with two entries already
    // kept, this one is index 2.
    if (!fallback && a.ip != 0 && a.mask != 0 && a.gateway != 0) fallback = r.entries.size();
    WriteLog(0, kLogInfo, "%s:'%s' need to add adapter.", kName, a.name.c_str());
    r.entries.push_back({a.name, std::string(AdapterKindLabel(AdapterKindOf(a.description))) +
                                     a.description,
                         a.ip, a.mask, a.gateway});
    WriteLog(0, kLogInfo, "%s:add adapter '%s'.", kName, a.description.c_str());
  }
  // selected stays -1 on an empty list.
  if (r.entries.empty()) {
    WriteLog(0, kLogError, "%s: not found adapter.", kName);
    return r;
  }
  // The fallback index is used, or 0 when no entry was fully configured. A saved adapter whose
  // name matches an entry exactly overrides both. An empty defaultAdapter never matches.
  r.selected = static_cast<int>(fallback.value_or(0));
  for (size_t i = 0; i < r.entries.size(); ++i) {
    if (!defaultAdapter.empty() && r.entries[i].name == defaultAdapter) {
      r.selected = static_cast<int>(i);
      break;
    }
  }
  return r;
}

AddressVerdict CompareAddresses(const AddressRecord& before, const AddressRecord& after,
                                bool always) {
  // DNS counts too, so a change in the DNS servers alone gives Recheck.
  const bool same = before.ip == after.ip && before.mask == after.mask &&
                    before.gateway == after.gateway && before.dns == after.dns;
  // `always` forces Recheck even when nothing changed.
  return same && !always ? AddressVerdict::Quiet : AddressVerdict::Recheck;
}

}  // namespace tarvox
