/*
 * Uses the simulated platform when the environment asks for one; otherwise registers the
 * credential store and builds the Linux platform with the adapter setting.
 */
#include "platform/credentials.h"
#include "platform/linux/linuxplatform.h"
#include "platform/sim/simplatform.h"

namespace tarvox {

std::unique_ptr<Platform> CreatePlatform(const PlatformSettings& settings) {
  if (auto sim = SimPlatformFromEnvironment()) return sim;
  RegisterPlatformCredentialStore();
  LinuxPlatformOptions options;
  options.includeVirtualAdapters = settings.includeVirtualAdapters;
  return std::make_unique<LinuxPlatform>(std::move(options));
}

}  // namespace tarvox
