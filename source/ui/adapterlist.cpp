/*
 * Builds the window's adapter list from the platform table: one pass drops nameless adapters and
 * those whose description names a virtual, VMware or Bluetooth device, then one lookup picks the
 * line to select.
 */
#include "ui/adapterlist.h"

#include "core/log.h"
#include "ui/selections.h"

namespace tarvox {

AdapterChoices ChooseAdapters(const std::vector<Adapter>& table,
                              const std::string& defaultAdapter) {
  static constexpr char kName[] = "CTarvoxAssistDlg::InitAdapterList";
  AdapterChoices out;
  WriteLog(0, kLogInfo, "InitAdapterList() begin iterator devs..");
  int fallback = -1;
  for (const Adapter& a : table) {
    if (a.name.empty()) continue;
    const char* desc = a.description.c_str();
    if (a.description.find("Virtual") != std::string::npos) {
      WriteLog(0, kLogInfo, "%s:'%s' is virtual.", kName, desc);
      continue;
    }
    if (a.description.find("VMware") != std::string::npos) {
      WriteLog(0, kLogInfo, "%s:'%s' is VMware.", kName, desc);
      continue;
    }
    if (a.description.find("Bluetooth") != std::string::npos) {
      WriteLog(0, kLogInfo, "%s:'%s' is Bluetooth.", kName, desc);
      continue;
    }
    // fallback indexes out.names, not the table: with [nameless, wired with gateway] the wired
    // adapter is the first one pushed, so fallback becomes 0.
    if (fallback < 0 && a.ip != 0 && a.mask != 0 && a.gateway != 0) {
      fallback = static_cast<int>(out.names.size());
    }
    WriteLog(0, kLogInfo, "%s:'%s' need to add adapter.", kName, a.name.c_str());
    out.names.push_back(a.name);
    out.labels.push_back(AdapterKindLabel(AdapterKindOf(a.description)) + a.description);
    WriteLog(0, kLogInfo, "%s:add adapter '%s'.", kName, desc);
  }
  // With nothing kept, selected stays -1 from the struct and no default is looked up.
  if (out.names.empty()) {
    WriteLog(0, kLogError, "%s: not found adapter.", kName);
    return out;
  }
  WriteLog(0, kLogInfo, "InitAdapterList() read default adapter.");
  int index = -1;
  if (!defaultAdapter.empty()) {
    for (size_t i = 0; i < out.names.size(); ++i) {
      if (out.names[i] == defaultAdapter) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  if (index < 0) index = fallback;
  if (index < 0) index = 0;
  out.selected = index;
  return out;
}

}  // namespace tarvox
