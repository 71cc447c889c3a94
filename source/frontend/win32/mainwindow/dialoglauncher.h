#pragma once

#include <windows.h>

namespace tarvox {
class CProcess;
}

namespace tarvox::win32 {

// The windows the main window opens beside itself. Each runs modally over
// `owner`; the main window collapses its output pane around the call.
class DialogLauncher {
 public:
  virtual ~DialogLauncher() = default;
  virtual void OpenSettings(HWND owner);
  // The account information of the game line's account query.
  virtual void OpenAccount(HWND owner, CProcess& process);
  virtual void OpenPing(HWND owner);
  virtual void OpenDetection(HWND owner);
  virtual void OpenAbout(HWND owner);
};

}  // namespace tarvox::win32
