/*
 * Maps an engine state to the tray icon and tooltip, and to the text of the tray menu's connect
 * item, by pure lookups.
 */
#include "engine/login/traylook.h"

namespace tarvox {

TrayLook TrayLookFor(EngineState state, bool networkKnown) {
  switch (state) {
    case EngineState::Idle:
      return {kIconOffline,
              networkKnown ? StringId::TrayNotAuthenticated : StringId::TrayDisconnected};
    case EngineState::FindingServer:
      return {kIconBusy, StringId::TrayFindingServer};
    case EngineState::SendingAccount:
      return {kIconBusy, StringId::TraySendingAccount};
    case EngineState::SendingPassword:
      return {kIconBusy, StringId::TraySendingPassword};
    case EngineState::RenewingAddress:
      return {kIconBusy, StringId::TrayRenewingAddress};
    case EngineState::OtherInternet:
      return {kIconMain, StringId::TrayInternet};
    // Online, and any state not listed above, shows the main icon with the online tip.
    default:
      return {kIconMain, StringId::TrayOnline};
  }
}

// Online offers logout; OtherInternet, or Idle on an unrecognised network, offers connecting;
// every other state returns none.
std::optional<StringId> TrayConnectItemText(EngineState state, NetKind netType) {
  if (state == EngineState::Online) return StringId::TrayLogout;
  if (state == EngineState::OtherInternet ||
      (state == EngineState::Idle && netType == NetKind::Unknown))
    return StringId::TrayConnectTarvox;
  return std::nullopt;
}

}  // namespace tarvox
