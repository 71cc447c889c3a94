#include "platform/linux/devicefacts.h"

#include <libudev.h>
#include <systemd/sd-hwdb.h>

namespace tarvox {
namespace {

struct DeviceUnref {
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

}  // namespace

DeviceFactsReader::DeviceFactsReader(const std::string& hwdbPath) : m_udev(udev_new()) {
  const int r = hwdbPath.empty() ? sd_hwdb_new(&m_hwdb) : sd_hwdb_new_from_path(hwdbPath.c_str(), &m_hwdb);
  if (r < 0) m_hwdb = nullptr;
}

DeviceFactsReader::~DeviceFactsReader() {
  if (m_hwdb) sd_hwdb_unref(m_hwdb);
  if (m_udev) udev_unref(m_udev);
}

bool DeviceFactsReader::Lookup(const std::string& modalias, std::string& vendor, std::string& model) {
  vendor.clear();
  model.clear();
  if (!m_hwdb || modalias.empty()) return false;
  const char* value = nullptr;
  if (sd_hwdb_get(m_hwdb, modalias.c_str(), "ID_VENDOR_FROM_DATABASE", &value) >= 0 && value)
    vendor = value;
  value = nullptr;
  if (sd_hwdb_get(m_hwdb, modalias.c_str(), "ID_MODEL_FROM_DATABASE", &value) >= 0 && value)
    model = value;
  return !vendor.empty() || !model.empty();
}

DeviceFacts DeviceFactsReader::Read(const std::string& interfaceName) {
  DeviceFacts facts;
  if (!m_udev) return facts;
  std::unique_ptr<udev_device, DeviceUnref> dev(
      udev_device_new_from_subsystem_sysname(m_udev, "net", interfaceName.c_str()));
  if (!dev) return facts;
  if (const char* t = udev_device_get_devtype(dev.get())) facts.devType = t;

  // The parents belong to dev and live as long as it does. Software
  // interfaces sit under /sys/devices/virtual and have none.
  udev_device* parent = udev_device_get_parent(dev.get());
  facts.hasDevice = parent != nullptr;
  bool named = false;
  for (udev_device* p = parent; p != nullptr; p = udev_device_get_parent(p)) {
    if (facts.driver.empty())
      if (const char* d = udev_device_get_driver(p)) facts.driver = d;
    if (!named)
      if (const char* alias = udev_device_get_sysattr_value(p, "modalias"))
        named = Lookup(alias, facts.vendor, facts.model);
    if (named && !facts.driver.empty()) break;
  }
  return facts;
}

}  // namespace tarvox
