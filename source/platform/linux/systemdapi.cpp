#include "platform/linux/systemdapi.h"

#include "core/log.h"
#include "core/sharedlibrary.h"

namespace tarvox {
namespace {

#define TARVOX_LIBRARY_RESOLVE(name) \
  if (!lib.Resolve(api.name, #name)) return nullptr;

const SystemdApi* LoadSystemdOnce() {
  static SystemdApi api;
  const SharedLibrary lib = SharedLibrary::Open({"libsystemd.so.0"}, "LoadSystemd", kLogError);
  if (!lib.loaded()) return nullptr;
  TARVOX_SYSTEMD_FUNCTIONS(TARVOX_LIBRARY_RESOLVE)
  return &api;
}

const UdevApi* LoadUdevOnce() {
  static UdevApi api;
  const SharedLibrary lib = SharedLibrary::Open({"libudev.so.1"}, "LoadUdev", kLogError);
  if (!lib.loaded()) return nullptr;
  TARVOX_UDEV_FUNCTIONS(TARVOX_LIBRARY_RESOLVE)
  return &api;
}

#undef TARVOX_LIBRARY_RESOLVE

}  // namespace

const SystemdApi* LoadSystemd() {
  static const SystemdApi* const api = LoadSystemdOnce();
  return api;
}

const UdevApi* LoadUdev() {
  static const UdevApi* const api = LoadUdevOnce();
  return api;
}

const SystemdApi& Systemd() { return *LoadSystemd(); }

const UdevApi& Udev() { return *LoadUdev(); }

}  // namespace tarvox
