#pragma once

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
  int tipId;  // text number of the tip
};

// The tray icon and tip for an engine state; networkKnown: the network was
// recognised as a Tarvox gateway or portal network.
TrayLook TrayLookFor(EngineState state, bool networkKnown);

// The text number of the tray menu's connect item (32772) for the state, or 0
// to keep the menu's own text "认证上网(&C)\tALT+C".
int TrayConnectItemText(EngineState state, NetKind netType);

}  // namespace tarvox
