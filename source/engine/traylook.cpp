/*
 * Two independent lookups from the engine state: the tray icon with its tip text number, and the
 * connect item's text number.
 */
#include "engine/traylook.h"

namespace tarvox {

TrayLook TrayLookFor(EngineState state, bool networkKnown) {
  switch (state) {
    case EngineState::Idle:
      return {kIconOffline, networkKnown ? 239 : 125};
    case EngineState::FindingServer:
      return {kIconBusy, 126};
    case EngineState::SendingAccount:
      return {kIconBusy, 127};
    case EngineState::SendingPassword:
      return {kIconBusy, 128};
    case EngineState::RenewingAddress:
      return {kIconBusy, 130};
    case EngineState::OtherInternet:
      return {kIconMain, 238};
    // Every state not listed above, Online included, shows the main icon with tip 129.
    default:
      return {kIconMain, 129};
  }
}

int TrayConnectItemText(EngineState state, NetKind netType) {
  if (state == EngineState::Online) return 153;
  if (state == EngineState::OtherInternet ||
      (state == EngineState::Idle && netType == NetKind::Unknown))
    return 237;
  // 0 leaves the menu's own text in place.
  return 0;
}

}  // namespace tarvox
