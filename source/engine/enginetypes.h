#pragma once

#include <cstdint>

namespace tarvox {

// The login state the front end keeps in the engine. The values are those
// the log and the tray speak of ("m_Process.m_state=%u"), so they stay.
enum class EngineState : int {
  Idle = 0,             // not authenticated
  FindingServer = 1,    // login under way: looking for the server
  SendingAccount = 2,   // ... sending the account
  SendingPassword = 3,  // ... sending the password
  Online = 4,           // authenticated
  RenewingAddress = 5,
  OtherInternet = 7,    // another network that reaches the Internet
};

// What kind of Tarvox network the terminal is on ("m_netType=%u").
enum class NetKind : int {
  Unknown = 0,
  Gateway = 1,  // a WiFiDog-style gateway at the default gateway
  Portal = 2,   // a portal server
};

// The gateway's auth_state (and the portal's authState). Any other value
// means the terminal has to log in.
enum class GatewayAuthState : unsigned {
  NotAuthenticated = 0,  // the gateway lets the Internet probe decide
  Online = 2,            // full Internet access
  IntranetOnly = 200,
  Unknown = 65535,       // the gateway cannot tell
};

// Why a session ends; sent to the gateway as the logout reason.
enum class LogoutReason : unsigned {
  User = 1,           // the button, the tray, the exit
  AdapterChange = 2,  // also before the fault detection
  WiredModeChange = 6,
};

// Why the engine is asked about the terminal's state ("reFlag=%d").
enum class CheckCause : int {
  Timer = 0,          // the minute timer: a known network is asked directly
  AddressChange = 1,  // the addresses moved: find the network again
};

constexpr int ToInt(EngineState s) { return static_cast<int>(s); }
constexpr int ToInt(NetKind k) { return static_cast<int>(k); }
constexpr bool IsKnown(NetKind k) { return k != NetKind::Unknown; }

}  // namespace tarvox
