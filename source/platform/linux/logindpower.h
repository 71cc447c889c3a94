#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/power.h"

namespace tarvox {

// Listens for logind's PrepareForSleep on the system bus (busAddress empty:
// the default one). nullptr without a system bus.
std::unique_ptr<PowerMonitor> StartLogindPowerMonitor(const std::string& busAddress,
                                                      std::function<void(PowerEvent)> onEvent);

}  // namespace tarvox
