/*
 * Reads the [Platform] section of the configuration; IncludeVirtualAdapters is on for any nonzero
 * integer and off when absent.
 */
#include "platform/platform.h"

namespace tarvox {

PlatformSettings LoadPlatformSettings(const IniFile& config) {
  PlatformSettings s;
  s.includeVirtualAdapters = config.GetInt("Platform", "IncludeVirtualAdapters", 0) != 0;
  return s;
}

}  // namespace tarvox
