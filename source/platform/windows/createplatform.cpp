#include <cstdlib>

#include "core/log.h"
#include "platform/credentials.h"
#include "platform/sim/simplatform.h"
#include "platform/windows/winplatform.h"

namespace tarvox {

std::unique_ptr<Platform> CreatePlatform(const PlatformSettings& settings) {
  if (const char* sim = std::getenv(kSimPlatformEnv); sim && *sim) {
    WriteLog(0, kLogInfo, "%s: simulated platform from %s", "CreatePlatform", sim);
    SetCredentialStoreFactory(nullptr);
    return std::make_unique<SimPlatform>(sim);
  }
  RegisterPlatformCredentialStore();
  WindowsPlatformOptions options;
  options.includeVirtualAdapters = settings.includeVirtualAdapters;
  return std::make_unique<WindowsPlatform>(std::move(options));
}

}  // namespace tarvox
