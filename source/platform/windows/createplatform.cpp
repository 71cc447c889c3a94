/*
 * Builds the platform: a simulated one when the environment selects it, otherwise the Windows
 * platform.
 */
#include "platform/credentials.h"
#include "platform/sim/simplatform.h"
#include "platform/windows/winplatform.h"

namespace tarvox {

std::unique_ptr<Platform> CreatePlatform(const PlatformSettings& settings) {
  // The simulated platform returns before the Credential Manager store is registered.
  if (auto sim = SimPlatformFromEnvironment()) return sim;
  RegisterPlatformCredentialStore();
  WindowsPlatformOptions options;
  options.includeVirtualAdapters = settings.includeVirtualAdapters;
  return std::make_unique<WindowsPlatform>(std::move(options));
}

}  // namespace tarvox
