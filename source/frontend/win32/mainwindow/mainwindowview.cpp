// What the main window shows: the session's answers to engine results, the
// output pane and status line, the login and status views, the heights and
// the account links.
#include <algorithm>

#include "core/locks.h"
#include "core/log.h"
#include "core/windows/widetext.h"
#include "engine/login/actions.h"
#include "engine/login/links.h"
#include "engine/login/timers.h"
#include "frontend/win32/kit/kitlink.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/kit/skindialog.h"
#include "frontend/win32/mainwindow/layout.h"
#include "frontend/win32/mainwindow/mainwindow.h"
#include "frontend/win32/mainwindow/messages.h"

namespace tarvox::win32 {
namespace {

// Shown when an answer asks for the clock to be zeroed.
constexpr char kClockZero[] = "00 : 00 : 00";
// The pane is emptied once it holds more lines than this.
constexpr int kOutputMaxLines = 500;

// Timed prompts close themselves with this timer (one at a time).
constexpr UINT_PTR kTimerPromptClose = 0x7F01;

// Maps each link control to its slot in m_linkUrls. IDC_GAME_HELP and any other id fall to slot 4,
// so an unknown id opens the game help address.
int LinkSlot(int id) {
  switch (id) {
    case IDC_REGISTER: return 0;
    case IDC_FORGOT: return 1;
    case IDC_RECHARGE: return 2;
    case IDC_BIND: return 3;
    default: return 4;
  }
}

// The timed prompt open now, and whether its time ran out.
struct OpenPrompt {
  // The caption compared against window titles when closing prompts.
  std::wstring caption;
  bool timedOut = false;
};
// Points at an OpenPrompt on the stack of ShowTimedPrompt only while its box is open. A nested
// prompt saves the outer pointer and restores it afterwards.
OpenPrompt* g_openPrompt = nullptr;

BOOL CALLBACK ClosePromptWindow(HWND window, LPARAM caption) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  // Titles are read into 128 characters, so a caption longer than 127 characters never matches.
  if (IsWindowVisible(window) && std::wstring_view(text) == reinterpret_cast<const wchar_t*>(caption))
    PostMessageW(window, WM_CLOSE, 0, 0);
  // Returning TRUE keeps the enumeration going, so every matching window is closed.
  return TRUE;
}

void CALLBACK OnPromptTimeout(HWND window, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(window, id);
  if (g_openPrompt == nullptr) return;
  // The flag is set before the box is closed, so ShowTimedPrompt can tell a timed-out box from a
  // press on OK.
  g_openPrompt->timedOut = true;
  EnumThreadWindows(GetCurrentThreadId(), ClosePromptWindow,
                    reinterpret_cast<LPARAM>(g_openPrompt->caption.c_str()));
}

}  // namespace

// ---- Results (UI thread) ----

void MainWindow::OnUserMessage(uint32_t code, intptr_t lParam) {
  if (m_shutDown) return;
  // The session turns the engine code into an Answer. Unknown codes are logged as their offset
  // from kWmUser and then dropped.
  const Answer answer = m_session->Handle(code, lParam);
  if (!answer.known) {
    WriteLog(0, kLogInfo, "OnUserMessage: recv invalid msg %u", code - kWmUser);
    return;
  }
  WriteLog(0, kLogInfo, "OnUserMessage:recv msg %u", code - kWmUser);
  ApplyAnswer(answer);
}

void MainWindow::ApplyAnswer(const Answer& a) {
  // Notes without afterLines are logged first; the rest are logged at the very end.
  if (a.handler) WriteLog(0, kLogInfo, "TarvoxAssistDlg::%s", a.handler);
  for (const LogNote& n : a.notes)
    if (!n.afterLines) WriteLog(0, n.level, "%s", n.text.c_str());
  if (a.changes.forgotNetwork) {
    // The game line's controls go with the network's game configuration.
    ShowGameControls(GameControlsAnswer{});
    ShowWindow(Item(IDC_AUTH), SW_SHOW);
    WriteLog(0, kLogDebug, "g_stGameConfig off");
  }
  // Any view other than Keep first resets to the login view. The status view is then built on top
  // of that reset.
  if (a.view != View::Keep) ShowLoginView();
  if (a.view == View::Status) ShowStatusView(a.statusOuter);
  if (a.inputs != Switch::Keep) EnableInputs(a.inputs == Switch::On);
  if (a.statusRow == Switch::On) StatusRowOn();
  if (a.statusRow == Switch::Off) StatusRowOff();
  if (a.links) ShowLinks(*a.links);
  if (a.tray) ShowTrayLook(*a.tray);
  if (a.stopClock) StopClock();
  if (a.onlineStart) OnlineStart();
  if (a.zeroClock) SetOnlineClockText(kClockZero);
  for (const AnswerLine& line : a.lines)
    Output(line.text, line.target == LineTarget::Status ? kOutputStatus : kOutputPane);
  if (a.authLog) m_authLog.AddAuthLog(a.authLog->code, a.authLog->text);
  if (a.buttonText) SetButtonText(*a.buttonText);
  if (a.buttonEnabled) EnableWindow(Item(IDC_AUTH), *a.buttonEnabled ? TRUE : FALSE);
  // The heartbeat timer starts only once; StopClock clears the flag so a later answer can start it
  // again.
  if (a.heartbeatOnce && !m_heartbeatStarted) {
    SetTimer(kTimerHeartbeat, kPeriodHeartbeatMs);
    m_heartbeatStarted = true;
  }
  if (a.box) {
    // Shown once this answer is applied, so that the box's own message loop
    // never runs inside it.
    const UINT style = a.box->style == BoxStyle::Warning ? MB_ICONWARNING | MB_OK : MB_OK;
    // Copies of the text and style are captured, so the box does not depend on this answer once it
    // is shown.
    RunOnUiLater([this, text = a.box->text, style] { ShowBox(text, style); });
  }
  if (a.timedPrompt) {
    RunOnUiLater([this, prompt = *a.timedPrompt] { ShowTimedPrompt(prompt); });
  }
  m_controller->RunFollowUp(a.followUp);
  if (a.toTray) ToTray(TrayMove::Hide);
  if (a.startVersionCheck) StartVersionCheck(false);
  if (a.gameConfigNeeded) m_controller->SetGameConfigNeeded();
  if (a.checkGameAccount) m_controller->StartGameAccountCheck();
  if (a.flushDns) m_services.http->FlushDns();
  // The exit list is rebuilt from the game line's configured filters, and the saved default is
  // selected again.
  if (a.rebuildGameFilterList) InitGameFilterList(m_gameLine->Config().filters);
  if (a.gameControls) ShowGameControls(*a.gameControls);
  if (a.gameButtonText) SetControlText(IDC_GAME_LINE, LoadStringById(*a.gameButtonText));
  if (a.serviceListShown) {
    // Exactly one pair is shown, either the service label and list or the game filter label and
    // list.
    const int shown = *a.serviceListShown ? SW_SHOW : SW_HIDE;
    const int other = *a.serviceListShown ? SW_HIDE : SW_SHOW;
    ShowWindow(Item(IDC_LABEL_SERVICE), shown);
    ShowWindow(Item(IDC_SERVICE), shown);
    ShowWindow(Item(IDC_LABEL_GAME_FILTER), other);
    ShowWindow(Item(IDC_GAME_FILTER), other);
  }
  if (a.gameButtonEnabled) EnableWindow(Item(IDC_GAME_LINE), *a.gameButtonEnabled ? TRUE : FALSE);
  for (const LogNote& n : a.notes)
    if (n.afterLines) WriteLog(0, n.level, "%s", n.text.c_str());
}

void MainWindow::RunOnUiLater(std::function<void()> work) {
  // Work is dropped once closing has begun or there is no window. Otherwise it goes to the mailbox
  // and never runs inline.
  if (m_closing.load() || m_window == nullptr) return;
  m_mailbox.Post(std::move(work));
}

void MainWindow::ShowGameControls(const GameControlsAnswer& g) {
  // Kept apart from the button's visibility: a window hidden in the tray
  // shows no button, yet its tray menu offers the line.
  m_gameControlsShown = g.shown;
  // With the game controls shown, the auth button moves to its rect for the game layout.
  PlaceControl(IDC_AUTH, g.shown ? kAuthButtonGameRect : kAuthButtonRect);
  ShowWindow(Item(IDC_GAME_LINE), g.shown ? SW_SHOW : SW_HIDE);
  ShowWindow(Item(IDC_GAME_HELP), g.shown ? SW_SHOW : SW_HIDE);
  if (!g.shown) return;
  SetControlText(IDC_GAME_LINE, LoadStringById(g.buttonText));
  // The help address replaces slot 4 only when it is not empty, so an earlier address from
  // ShowLinks stays.
  if (!g.helpUrl.empty()) m_linkUrls[LinkSlot(IDC_GAME_HELP)] = g.helpUrl;
}

void MainWindow::ShowBox(const std::string& text, UINT style) {
  KitMessageBox(m_window, text, LoadStringById(StringId::CaptionTip), style);
}

void MainWindow::ShowTimedPrompt(const TimedPrompt& prompt) {
  const std::string caption = LoadStringById(prompt.caption);
  // Open boxes with the same caption close first.
  const std::wstring wide = Widen(caption);
  // Open boxes with the same caption are asked to close first, so prompts do not pile up.
  EnumThreadWindows(GetCurrentThreadId(), ClosePromptWindow,
                    reinterpret_cast<LPARAM>(wide.c_str()));
  OpenPrompt open{wide, false};
  OpenPrompt* outer = g_openPrompt;
  g_openPrompt = &open;
  // With a delay of 0 or less the box stays until it is answered.
  if (prompt.closeAfterMs > 0)
    ::SetTimer(m_window, kTimerPromptClose, static_cast<UINT>(prompt.closeAfterMs), OnPromptTimeout);
  // The timer callback runs inside this box's message loop, on this thread.
  const int result = KitMessageBox(m_window, prompt.text, caption, MB_OK);
  ::KillTimer(m_window, kTimerPromptClose);
  g_openPrompt = outer;
  // Only a press on OK runs the follow-up; a box that closed itself did not
  // ask anybody.
  if (!open.timedOut && result == IDOK && !m_closing.load()) m_controller->RunFollowUp(prompt.onOk);
}

// ---- Output ----

void MainWindow::Output(const std::string& text, int mode) {
  // Calls from other threads are posted back to the UI thread with copies of the text and mode.
  if (GetCurrentThreadId() != m_uiThread) {
    RunOnUi([this, text, mode] { Output(text, mode); });
    return;
  }
  ScopedProcessLock lock(LockId::Log);
  // Once the count passes 500, the pane is replaced by the cleared notice and counts 1 line. Text
  // holding two '\n' adds 3 lines.
  if (m_outputLines > kOutputMaxLines) {
    m_outputText = FormatString(StringId::OutputCleared, kOutputMaxLines);
    m_outputLines = 1;
  }
  // Status mode also writes the text to the status line; the pane gets it in both modes.
  if (mode == kOutputStatus) SetControlText(IDC_STATUS_LINE, text);
  m_outputText += "\r\n" + text;
  m_outputLines += 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  const HWND pane = Item(IDC_OUTPUT);
  SetControlText(IDC_OUTPUT, m_outputText);
  // The caret is moved to the end and scrolled into view, so the newest line stays visible.
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(pane));
  SendMessageW(pane, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(pane, EM_SCROLLCARET, 0, 0);
  WriteLog(0, kLogDebug, "Output(): %s", text.c_str());
}

// ---- Views ----

void MainWindow::ShowLoginView() {
  // Hides the status view's controls.
  for (int id : {IDC_LABEL_ONLINE, IDC_ONLINE_TIME, IDC_LABEL_SCOPE, IDC_SCOPE_OUTER,
                 IDC_SCOPE_INNER, IDC_LABEL_HINT, IDC_HINT}) {
    ShowWindow(Item(id), SW_HIDE);
  }
  const int lineMode = m_process->AdapterType() == kAdapterWireless ? m_process->WirelessAuthMode()
                                                                    : m_process->WiredAuthMode();
  // Mode 1 shows the service pair, and any other mode shows the game filter pair.
  const bool services = lineMode == 1;
  ShowWindow(Item(IDC_LABEL_SERVICE), services ? SW_SHOW : SW_HIDE);
  ShowWindow(Item(IDC_SERVICE), services ? SW_SHOW : SW_HIDE);
  ShowWindow(Item(IDC_LABEL_GAME_FILTER), services ? SW_HIDE : SW_SHOW);
  ShowWindow(Item(IDC_GAME_FILTER), services ? SW_HIDE : SW_SHOW);
  for (int id : {IDC_LABEL_ACCOUNT, IDC_LABEL_PASSWORD, IDC_LABEL_ADAPTER, IDC_ACCOUNT,
                 IDC_PASSWORD, IDC_ADAPTER, IDC_SAVE_PWD, IDC_FORGOT, IDC_REGISTER, IDC_BIND}) {
    ShowWindow(Item(id), SW_SHOW);
  }
  EnableInputs(true);
}

void MainWindow::ShowStatusView(bool outer) {
  for (int id : {IDC_LABEL_ACCOUNT, IDC_LABEL_PASSWORD, IDC_LABEL_SERVICE, IDC_LABEL_GAME_FILTER,
                 IDC_LABEL_ADAPTER, IDC_ACCOUNT, IDC_PASSWORD, IDC_SERVICE, IDC_GAME_FILTER,
                 IDC_ADAPTER, IDC_SAVE_PWD, IDC_FORGOT, IDC_REGISTER, IDC_BIND}) {
    ShowWindow(Item(id), SW_HIDE);
  }
  // Hides the login fields, then shows the online time and the scope for the chosen side.
  for (int id : {IDC_LABEL_ONLINE, IDC_ONLINE_TIME, IDC_LABEL_SCOPE}) ShowWindow(Item(id), SW_SHOW);
  ShowWindow(Item(IDC_SCOPE_OUTER), outer ? SW_SHOW : SW_HIDE);
  for (int id : {IDC_SCOPE_INNER, IDC_LABEL_HINT, IDC_HINT})
    ShowWindow(Item(id), outer ? SW_HIDE : SW_SHOW);
  // The outer scope drops the status row, and the inner one shows it.
  if (outer) {
    StatusRowOff();
  } else {
    StatusRowOn();
  }
}

void MainWindow::EnableInputs(bool on) {
  for (int id : {IDC_ACCOUNT, IDC_PASSWORD, IDC_SERVICE, IDC_GAME_FILTER, IDC_ADAPTER})
    EnableWindow(Item(id), on ? TRUE : FALSE);
}

void MainWindow::SetButtonText(StringId id) { SetControlText(IDC_AUTH, LoadStringById(id)); }

// ---- Heights ----

void MainWindow::SetWindowHeight(int height96) {
  // Heights are in 96-dpi units and are scaled here; m_heightNow keeps the unscaled value.
  m_heightNow = height96;
  RECT window{};
  RECT client{};
  GetWindowRect(m_window, &window);
  GetClientRect(m_window, &client);
  // The client rect starts at 0,0, so its right and bottom are its size, and the differences are
  // the frame's width and height.
  const int frameWidth = (window.right - window.left) - client.right;
  const int frameHeight = (window.bottom - window.top) - client.bottom;
  // The kit's band and borders lie around the layout, as in every kit
  // window; the shorter heights end on a gap of the layout, which the
  // bottom border covers.
  const int border = Scale(kKitBorderWidth);
  // Only the full client height gets the bottom border.
  const int bottom = height96 >= kClientHeight ? border : 0;
  SetWindowPos(m_window, nullptr, 0, 0, frameWidth + Scale(kClientWidth) + 2 * border,
               frameHeight + Scale(kKitTitleBandHeight) + Scale(height96) + bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::ToggleOutputPane() {
  if (!m_outputOpen) {
    SetWindowHeight(kClientHeight);
    SetButtonTextOf(IDC_OUTPUT_TOGGLE, StringId::OutputHide);
  } else {
    // Ends the window at the output pane's top, so the pane is cut off.
    SetWindowHeight(kOutputRect.y);
    SetButtonTextOf(IDC_OUTPUT_TOGGLE, StringId::OutputShow);
  }
  m_outputOpen = !m_outputOpen;
}

void MainWindow::SetButtonTextOf(int id, StringId text) { SetControlText(id, LoadStringById(text)); }

void MainWindow::ToggleStatusRow() {
  m_showStatus.store(!m_showStatus.load());
  // The new height follows the current height, not the flag. A window shorter than the output
  // pane's top grows to it; any taller window shrinks to the status line's top. Either way the
  // output pane ends up out of view.
  SetWindowHeight(m_heightNow < kOutputRect.y ? kOutputRect.y : kStatusLineRect.y);
  m_outputOpen = false;
}

void MainWindow::StatusRowOn() {
  // Toggles only on a real change, so repeated calls have no effect.
  if (!m_showStatus.load()) ToggleStatusRow();
}

void MainWindow::StatusRowOff() {
  if (m_showStatus.load()) ToggleStatusRow();
}

// ---- Links ----

void MainWindow::UpdateLinks() { ShowLinks(Session::CurrentLinks(*m_process, m_services.deploy)); }

void MainWindow::ShowLinks(LinkInputs in) {
  {
    std::scoped_lock lock(m_shared);
    // The links use the user name the engine last took from GetAccount, not the text currently in
    // the field.
    in.userName = m_engineUserName;
  }
  const AccountLinks links = BuildAccountLinks(in);
  m_linkUrls[LinkSlot(IDC_REGISTER)] = links.registerUrl;
  m_linkUrls[LinkSlot(IDC_FORGOT)] = links.forgotUrl;
  m_linkUrls[LinkSlot(IDC_RECHARGE)] = links.rechargeUrl;
  m_linkUrls[LinkSlot(IDC_BIND)] = links.bindUrl;
  // Unlike ShowGameControls, this overwrites the help slot even with an empty address.
  m_linkUrls[LinkSlot(IDC_GAME_HELP)] = links.gameHelpUrl;
  std::scoped_lock lock(m_shared);
  // The recharge address is also stored under m_shared.
  m_rechargeUrl = links.rechargeUrl;
}

void MainWindow::OpenLink(int id) {
  const std::string& url = m_linkUrls[LinkSlot(id)];
  // The platform opens web addresses and the built-in page's file only.
  if (!OpenKitLink(Item(id), url, [this](const std::string& target) {
        return m_services.platform->OpenUrl(target);
      }) && !url.empty()) {
    WriteLog(0, kLogWarn, "OpenLink: '%s' was not opened", url.c_str());
  }
}

}  // namespace tarvox::win32
