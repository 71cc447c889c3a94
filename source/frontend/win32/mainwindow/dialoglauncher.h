#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/deploy.h"

namespace tarvox {
class CProcess;
class Platform;
}  // namespace tarvox

namespace tarvox::win32 {

class UpdateService;

// What the windows opened beside the main window take from it. The main
// window fills it on the UI thread just before it opens one; the callbacks
// run on the UI thread while that window is open.
struct DialogOwner {
  HWND window = nullptr;
  CProcess* process = nullptr;
  Platform* platform = nullptr;
  std::string configIni;
  std::string profileIni;
  std::string programDir;
  DeploySettings deploy;
  std::function<std::string()> formAccount;
  std::function<std::vector<std::string>()> authLog;
  std::function<void()> recheckAddresses;
  std::function<void(bool)> setPortalAuth;
  // The settings window saved: the owner applies what it does not itself.
  std::function<void()> settingsSaved;
  std::function<bool(const std::string& url)> openUrl;
  // The about box's version check and update prompt.
  UpdateService* updates = nullptr;
};

// The windows the main window opens beside itself: settings, the game
// line's account, ping, fault detection and the about box. Each runs modally
// over the owner's window; the main window collapses its output pane around
// the call. Tests replace one by overriding it.
class DialogLauncher {
 public:
  virtual ~DialogLauncher() = default;
  virtual void OpenSettings(const DialogOwner& owner);
  virtual void OpenAccount(const DialogOwner& owner);
  virtual void OpenPing(const DialogOwner& owner);
  virtual void OpenDetection(const DialogOwner& owner);
  virtual void OpenAbout(const DialogOwner& owner);
};

}  // namespace tarvox::win32
