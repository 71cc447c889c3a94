#pragma once

#include <optional>

#include "core/stringtable.h"
#include "engine/enginetypes.h"

namespace tarvox {

// Icons of the window and the tray (resource numbers).
enum WindowIconId : int {
  kIconMain = 100,     // the program; authenticated
  kIconBusy = 129,     // a login step in progress
  kIconOffline = 130,  // not authenticated
};

struct TrayLook {
  int icon;   // WindowIconId
  StringId tip;
};

// The tray icon and tip for an engine state; networkKnown: the network was
// recognised as a Tarvox gateway or portal network.
TrayLook TrayLookFor(EngineState state, bool networkKnown);

// The text of the tray menu's connect item (32772) for the state; none:
// the menu's own text "认证上网(&C)\tALT+C".
std::optional<StringId> TrayConnectItemText(EngineState state, NetKind netType);

}  // namespace tarvox
