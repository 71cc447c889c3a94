#pragma once

#include <memory>
#include <string>

#include "platform/linux/adapterassembly.h"

struct udev;
struct sd_hwdb;

namespace tarvox {

// Reads sysfs through libudev and the compiled hardware database directly,
// so it works without a running udev daemon. Not thread-safe: one reader per
// adapter-table read.
class DeviceFactsReader {
 public:
  // hwdbPath empty: the system's database (a missing one only costs the
  // vendor and model texts).
  explicit DeviceFactsReader(const std::string& hwdbPath);
  ~DeviceFactsReader();
  DeviceFactsReader(const DeviceFactsReader&) = delete;
  DeviceFactsReader& operator=(const DeviceFactsReader&) = delete;

  DeviceFacts Read(const std::string& interfaceName);

  // Vendor and model of a modalias ("pci:v00008086d00001533..."); empty
  // texts when the database does not know it.
  bool Lookup(const std::string& modalias, std::string& vendor, std::string& model);
  bool hasDatabase() const { return m_hwdb != nullptr; }

 private:
  udev* m_udev = nullptr;
  sd_hwdb* m_hwdb = nullptr;
};

}  // namespace tarvox
