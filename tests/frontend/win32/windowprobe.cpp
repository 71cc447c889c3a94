// windowprobe.exe: what the window tests do and see as a user would, from a
// process of its own: finds the running client's main window by its marker,
// reads what it shows, and sends it what the desktop sends (a system command,
// the tray icon's mouse message, a command).
//   windowprobe state            prints key=value lines of the window
//   windowprobe post MSG W L     posts a message (decimal numbers)
//   windowprobe restart-shell    removes the client's tray icon and announces
//                                a new shell ("TaskbarCreated")
//   windowprobe press ID         presses button ID (1 OK, 2 Cancel) on the
//                                client's other windows
//   windowprobe texts ID         prints what control ID shows in each of the
//                                client's other windows (texts=a|b)
// Exit code 2 when no client window is found.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/windows/widetext.h"
#include "frontend/win32/app/instance.h"
#include "frontend/win32/mainwindow/resource.h"

namespace {

std::string Text(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int n = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  std::string out = tarvox::Narrow(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// A control's text as the control itself keeps it (an edit's text is not
// the window title another process can read).
std::string ControlText(HWND control) {
  wchar_t buffer[512] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      10000, &copied);
  return tarvox::Narrow(buffer);
}

// The client's other visible windows (message boxes, dialogs): their titles,
// or, with `press`, each gets the press of its OK button.
struct Others {
  DWORD thread = 0;
  HWND main = nullptr;
  WPARAM press = 0;  // the button to press, 0 for none
  int control = 0;   // the control whose text `texts` collects, 0 for none
  std::string titles;
  std::string texts;
};

BOOL CALLBACK VisitOther(HWND window, LPARAM context) {
  auto* others = reinterpret_cast<Others*>(context);
  if (window == others->main || !IsWindowVisible(window) ||
      GetWindowThreadProcessId(window, nullptr) != others->thread) {
    return TRUE;
  }
  if (others->press != 0) PostMessageW(window, WM_COMMAND, others->press, 0);
  if (others->control != 0) {
    if (!others->texts.empty()) others->texts += '|';
    others->texts += Text(GetDlgItem(window, others->control));
  }
  if (!others->titles.empty()) others->titles += '|';
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  // A menu has no title: its class names it.
  others->titles += std::wstring_view(className) == L"#32768" ? "(menu)" : Text(window);
  return TRUE;
}

Others OtherWindows(HWND main, WPARAM press, int control = 0) {
  Others others{GetWindowThreadProcessId(main, nullptr), main, press, control, {}, {}};
  EnumWindows(VisitOther, reinterpret_cast<LPARAM>(&others));
  return others;
}

int Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) ? 1 : 0; }

}  // namespace

int main(int argc, char** argv) {
  const HWND window = tarvox::win32::FindRunningInstance();
  if (window == nullptr) {
    std::puts("found=0");
    return 2;
  }
  const std::string command = argc > 1 ? argv[1] : "state";
  if (command == "post" && argc == 5) {
    const auto message = static_cast<UINT>(std::strtoul(argv[2], nullptr, 10));
    const auto wParam = static_cast<WPARAM>(std::strtoull(argv[3], nullptr, 10));
    const auto lParam = static_cast<LPARAM>(std::strtoll(argv[4], nullptr, 10));
    return PostMessageW(window, message, wParam, lParam) ? 0 : 1;
  }
  if (command == "restart-shell") {
    // What a restarting shell does to the client: its icon is gone, and the
    // new shell announces itself to every top-level window.
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 0;
    const bool removed = Shell_NotifyIconW(NIM_DELETE, &icon) != FALSE;
    const UINT created = RegisterWindowMessageW(L"TaskbarCreated");
    std::printf("removed=%d\n", removed ? 1 : 0);
    return PostMessageW(window, created, 0, 0) ? 0 : 1;
  }
  if (command == "press" && argc == 3) {
    const auto button = static_cast<WPARAM>(std::strtoul(argv[2], nullptr, 10));
    std::printf("pressed=%s\n", OtherWindows(window, button).titles.c_str());
    return 0;
  }
  if (command == "texts" && argc == 3) {
    const int control = std::atoi(argv[2]);
    std::printf("texts=%s\n", OtherWindows(window, 0, control).texts.c_str());
    return 0;
  }
  RECT client{};
  GetClientRect(window, &client);
  std::printf("found=1\nvisible=%d\niconic=%d\nforeground=%d\n", IsWindowVisible(window) ? 1 : 0,
              IsIconic(window) ? 1 : 0, GetForegroundWindow() == window ? 1 : 0);
  std::printf("client=%ldx%ld\n", client.right, client.bottom);
  std::printf("title=%s\n", Text(window).c_str());
  std::printf("login_view=%d\nstatus_view=%d\nscope_outer=%d\n", Shown(window, IDC_ACCOUNT),
              Shown(window, IDC_ONLINE_TIME), Shown(window, IDC_SCOPE_OUTER));
  std::printf("button=%s\nbutton_enabled=%d\n", Text(GetDlgItem(window, IDC_AUTH)).c_str(),
              IsWindowEnabled(GetDlgItem(window, IDC_AUTH)) ? 1 : 0);
  std::printf("status=%s\n", Text(GetDlgItem(window, IDC_STATUS_LINE)).c_str());
  std::printf("account=%s\n", ControlText(GetDlgItem(window, IDC_ACCOUNT)).c_str());
  std::printf("online_time=%s\n", Text(GetDlgItem(window, IDC_ONLINE_TIME)).c_str());
  std::printf("others=%s\n", OtherWindows(window, 0).titles.c_str());
  std::fflush(stdout);
  return 0;
}
