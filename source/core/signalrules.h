#pragma once

namespace tarvox {

// The signal rules of the best-hotspot choice. Start-up and the settings page
// set them; the wireless part reads them from its own threads. Each value is
// one atomic integer, so a reader never sees half a write and needs no lock.
struct SignalRules {
  bool lowThresholdSwitch = true;
  int lowThresholdValue = -70;  // dBm
  int signalCap = 10;
  // Not read at start-up: the built-in value holds until the settings page
  // has been confirmed once.
  int signal25Diff = 10;
};

SignalRules GetSignalRules();
void SetLowThresholdSwitch(bool on);
void SetLowThresholdValue(int dbm);
void SetSignalCap(int cap);
void SetSignal25Diff(int diff);
// Back to the built-in values (tests, several starts in one process).
void ResetSignalRules();

}  // namespace tarvox
