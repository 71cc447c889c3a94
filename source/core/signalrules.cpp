/*
 * Keeps the best-hotspot signal rules in one atomic per field, starting from a default-constructed
 * SignalRules, with setters, a reset and a snapshot reader.
 */
#include "core/signalrules.h"

#include <atomic>

namespace tarvox {
namespace {

constexpr SignalRules kBuiltIn;

std::atomic<bool> g_lowThresholdSwitch{kBuiltIn.lowThresholdSwitch};
std::atomic<int> g_lowThresholdValue{kBuiltIn.lowThresholdValue};
std::atomic<int> g_signalCap{kBuiltIn.signalCap};
std::atomic<int> g_signal25Diff{kBuiltIn.signal25Diff};

}  // namespace

SignalRules GetSignalRules() {
  // Each field loads separately, so a snapshot taken during several setter calls may mix old and
  // new values.
  return {g_lowThresholdSwitch.load(), g_lowThresholdValue.load(), g_signalCap.load(),
          g_signal25Diff.load()};
}

void SetLowThresholdSwitch(bool on) { g_lowThresholdSwitch.store(on); }
void SetLowThresholdValue(int dbm) { g_lowThresholdValue.store(dbm); }
void SetSignalCap(int cap) { g_signalCap.store(cap); }
void SetSignal25Diff(int diff) { g_signal25Diff.store(diff); }

void ResetSignalRules() {
  SetLowThresholdSwitch(kBuiltIn.lowThresholdSwitch);
  SetLowThresholdValue(kBuiltIn.lowThresholdValue);
  SetSignalCap(kBuiltIn.signalCap);
  SetSignal25Diff(kBuiltIn.signal25Diff);
}

}  // namespace tarvox
