#include "platform/linux/systemdapi.h"

#include "core/log.h"
#include "core/sharedlibrary.h"

namespace tarvox {
namespace {

// `api` filled from `soname` by `resolveAll`, or nullptr when the library does
// not load or lacks a function (each said in the log).
template <typename Api, typename ResolveAll>
const Api* Load(Api& api, const char* soname, const char* who, ResolveAll resolveAll) {
  const SharedLibrary lib = SharedLibrary::Open({soname}, who, kLogError);
  return lib.loaded() && resolveAll(lib) ? &api : nullptr;
}

// Stops at the first function missing: one is enough to refuse the library.
#define TARVOX_LIBRARY_RESOLVE(name) lib.Resolve(api.name, #name)&&

}  // namespace

const SystemdApi* LoadSystemd() {
  static SystemdApi api;
  static const SystemdApi* const loaded =
      Load(api, "libsystemd.so.0", "LoadSystemd", [](const SharedLibrary& lib) {
        return TARVOX_SYSTEMD_FUNCTIONS(TARVOX_LIBRARY_RESOLVE) true;
      });
  return loaded;
}

const UdevApi* LoadUdev() {
  static UdevApi api;
  static const UdevApi* const loaded = Load(
      api, "libudev.so.1", "LoadUdev",
      [](const SharedLibrary& lib) { return TARVOX_UDEV_FUNCTIONS(TARVOX_LIBRARY_RESOLVE) true; });
  return loaded;
}

#undef TARVOX_LIBRARY_RESOLVE

const SystemdApi& Systemd() { return *LoadSystemd(); }

const UdevApi& Udev() { return *LoadUdev(); }

}  // namespace tarvox
