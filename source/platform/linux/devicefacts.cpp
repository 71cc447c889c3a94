#include "platform/linux/devicefacts.h"

#include "platform/linux/systemdapi.h"

namespace tarvox {
namespace {

struct DeviceUnref {
  void operator()(udev_device* d) const { Udev().udev_device_unref(d); }
};

}  // namespace

// Either library missing costs only what it would tell: no sysfs facts
// without libudev, no vendor and model texts without libsystemd.
DeviceFactsReader::DeviceFactsReader(const std::string& hwdbPath) {
  if (LoadUdev() != nullptr) m_udev = Udev().udev_new();
  if (LoadSystemd() == nullptr) return;
  const int r = hwdbPath.empty() ? Systemd().sd_hwdb_new(&m_hwdb)
                                 : Systemd().sd_hwdb_new_from_path(hwdbPath.c_str(), &m_hwdb);
  if (r < 0) m_hwdb = nullptr;
}

DeviceFactsReader::~DeviceFactsReader() {
  if (m_hwdb) Systemd().sd_hwdb_unref(m_hwdb);
  if (m_udev) Udev().udev_unref(m_udev);
}

bool DeviceFactsReader::Lookup(const std::string& modalias, std::string& vendor, std::string& model) {
  vendor.clear();
  model.clear();
  if (!m_hwdb || modalias.empty()) return false;
  const char* value = nullptr;
  if (Systemd().sd_hwdb_get(m_hwdb, modalias.c_str(), "ID_VENDOR_FROM_DATABASE", &value) >= 0 &&
      value)
    vendor = value;
  value = nullptr;
  if (Systemd().sd_hwdb_get(m_hwdb, modalias.c_str(), "ID_MODEL_FROM_DATABASE", &value) >= 0 &&
      value)
    model = value;
  return !vendor.empty() || !model.empty();
}

DeviceFacts DeviceFactsReader::Read(const std::string& interfaceName) {
  DeviceFacts facts;
  if (!m_udev) return facts;
  std::unique_ptr<udev_device, DeviceUnref> dev(
      Udev().udev_device_new_from_subsystem_sysname(m_udev, "net", interfaceName.c_str()));
  if (!dev) return facts;
  if (const char* t = Udev().udev_device_get_devtype(dev.get())) facts.devType = t;

  // The parents belong to dev and live as long as it does. Software
  // interfaces sit under /sys/devices/virtual and have none.
  udev_device* parent = Udev().udev_device_get_parent(dev.get());
  facts.hasDevice = parent != nullptr;
  bool named = false;
  for (udev_device* p = parent; p != nullptr; p = Udev().udev_device_get_parent(p)) {
    if (facts.driver.empty())
      if (const char* d = Udev().udev_device_get_driver(p)) facts.driver = d;
    if (!named)
      if (const char* alias = Udev().udev_device_get_sysattr_value(p, "modalias"))
        named = Lookup(alias, facts.vendor, facts.model);
    if (named && !facts.driver.empty()) break;
  }
  return facts;
}

}  // namespace tarvox
