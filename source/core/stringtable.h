#pragma once

#include <string>

namespace tarvox {

// Texts by number (the client's string resources), UTF-8. 102 is the home
// page of the download server, which comes from the deployment settings.
// An unknown number gives an empty text. The text is in the user's language
// (see core/catalogue.h).
std::string LoadStringById(int id);

// printf-style formatting of a text that holds a format (145, 146, 123 ...).
// Only our own table texts are ever formats; server texts never are.
std::string FormatStringById(int id, ...);

// The texts by name; the numbers are those of the resources.
enum class StringId : int {
  About = 101,
  HomePage = 102,
  LinkTip = 104,
  Welcome = 106,
  CaptionTip = 107,
  NoHelpFile = 108,
  OutputShow = 109,
  OutputHide = 110,
  CloseConfirm = 112,
  SaveOk = 115,
  SaveFailed = 121,
  AutorunFailed = 122,
  OutputCleared = 123,
  SystemInfo = 124,
  TrayDisconnected = 125,
  TrayFindingServer = 126,
  TraySendingAccount = 127,
  TraySendingPassword = 128,
  TrayOnline = 129,
  TrayRenewingAddress = 130,
  OnlineNow = 134,
  ConnectedNeedsLogin = 138,
  NoAdapter = 140,
  FillAccountAndAdapter = 141,
  NoAddress = 142,
  LineMac = 145,
  LineIp = 146,
  LineMask = 148,
  LineGateway = 149,
  LineDns = 150,
  TrayLogout = 153,
  Logout = 154,
  Login = 155,
  LoginFailed = 165,
  ReplyTimeout = 170,
  NotTarvox = 171,
  Connected = 173,
  NeedLoginAgain = 174,
  NoInternet = 175,
  LogoutFailed = 176,
  IdentityCheckStarted = 177,
  IdentityChecked = 178,
  LoginSucceeded = 179,
  PutOffline = 181,
  VersionCheckFailed = 186,
  LoggedOut = 187,
  ConnectTarvox = 191,
  SettingsMenu = 192,
  HelpMenu = 193,
  CheckUpdateMenu = 194,
  LoggingIn = 195,
  LoggingOut = 196,
  LoggedInElsewhere = 199,
  PlanExpired = 200,
  WindowTitle = 203,
  OfflineLoginAgain = 206,
  MacBound = 207,
  MacBindFailed = 208,
  NoInternetHints = 209,
  VersionNewest = 233,
  ServiceAgreement = 235,
  TrayConnectTarvox = 237,
  TrayInternet = 238,
  TrayNotAuthenticated = 239,
  PlugInTarvox = 240,
  SwitchingToTarvox = 241,
  AskBestHotspot = 242,
  BestHotspotFailed = 243,
  BestHotspotRecheck = 244,
  PingTool = 340,
  FaultDetection = 341,
  DetectAll = 351,
  Detecting = 352,
  NoLogFile = 501,
  OpenLogMenu = 502,
  OfflineLoginAgainAlt = 505,
  SharedNetworkLoginAgain = 506,
  GameLineEnter = 3101,
  GameLineLeave = 3102,
  GameLineUnsupported = 3103,
  GameLineUnset = 3104,
  GameLineEntered = 3111,
  GameLineLeft = 3112,
  GameLineSsid = 3113,
  AccountInfo = 3201,
  GameLineWiredHint = 3214,
  LocalAuthMode = 3316,
  CloudAuthMode = 3317,
  PortalNetwork = 3318,
  GatewayNetwork = 3319,
  CompleteProfile = 3325,
  SetPassword = 3326,
  PrivacyPolicy = 3333,
  IntranetOnly = 3334,
  LoginSucceededIntranet = 3335,
  ShowStatusRow = 3341,
};

inline std::string LoadStringById(StringId id) { return LoadStringById(static_cast<int>(id)); }
// The text as written, for the log, which reads the same in every language.
std::string LoadStringForLog(StringId id);
// printf-style formatting of a named text (only our own table's formats).
std::string FormatString(StringId id, ...);

}  // namespace tarvox
