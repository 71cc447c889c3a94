/*
 * Maps a state number to a tray icon and a number, and picks a number for the connect item; states
 * with no case get kIconMain with 129, or 0.
 */
#include "ui/traylook.h"

namespace tarvox {

TrayLook TrayLookFor(int state, bool networkKnown) {
  switch (state) {
    case 0:
      return {kIconOffline, networkKnown ? 239 : 125};
    case 1:
      return {kIconBusy, 126};
    case 2:
      return {kIconBusy, 127};
    case 3:
      return {kIconBusy, 128};
    case 5:
      return {kIconBusy, 130};
    case 7:
      return {kIconMain, 238};
    default:
      return {kIconMain, 129};
  }
}

int TrayConnectItemText(int state, int netType) {
  if (state == 4) return 153;
  if (state == 7 || (state == 0 && netType == 0)) return 237;
  return 0;
}

}  // namespace tarvox
