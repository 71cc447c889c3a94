// The main window's half of the conversation with the engine: the sequences
// that start and end logins (worker threads) and the handlers of the results
// the engine posts (UI thread).
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "core/locks.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "engine/actions.h"
#include "engine/hosts.h"
#include "net/hostprobe.h"
#include "ui/kit/rbutton.h"
#include "ui/kit/rmessagebox.h"
#include "ui/tarvoxassistdlg.h"

namespace tarvox {
namespace {

void LogHandler(const char* name) { WriteLog(0, kLogInfo, "TarvoxAssistDlg::%s", name); }

// A message box that does not hold up the handler that shows it.
void Box(const std::string& text, int style) { AskRMessageBox(text, style, nullptr); }
void Box(StringId textId, int style) { Box(LoadStringById(textId), style); }

constexpr char kClockZero[] = "00 : 00 : 00";
constexpr char kBindMacWaitText[] = "请稍等待一会儿，会尝试自动重新认证。。。";
constexpr int kBindMacBoxMs = 3000;
constexpr char kAuthSucceeded[] = "认证成功";

}  // namespace

// ---- Sequences (worker threads) ----

void CTarvoxAssistDlg::sequencePrelude() {
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::BEGIN CheckGameControl");
  { ScopedProcessLock lock(LockId::GameConfig); }
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::END CheckGameControl");
  {
    ScopedProcessLock lock(LockId::AddrChange);
    m_addrChanged = false;
  }
  WriteLog(0, kLogDebug, "m_netType=%u,g_adapterType=%u,m_Process.m_state=%u",
           static_cast<unsigned>(ToInt(m_Process->Snapshot().netType)),
           static_cast<unsigned>(m_adapterType.load()),
           static_cast<unsigned>(ToInt(m_Process->getState())));
}

void CTarvoxAssistDlg::startStep(const char* caller, bool userStarted, bool userButton) {
  GetService();
  if (!GetAdapter()) {
    WriteLog(0, kLogError, "%s: GetAdapter failed.", caller);
    if (userButton) Box(StringId::FillAccountAndAdapter, kMbIconWarning);
    return;
  }
  saveSelect(m_form.Get());
  m_Process->startCert(userStarted);
}

void CTarvoxAssistDlg::endStep() {
  m_Process->endCert(LogoutReason::User);
  if (m_settingsChanged.exchange(false)) {
    QMetaObject::invokeMethod(
        this, [this] { ReadConfigAndApply(); }, Qt::QueuedConnection);
  }
}

void CTarvoxAssistDlg::connectAttempt() {
  // Moving a wireless adapter to the best Tarvox hotspot needs the WLAN
  // service; without it both kinds of adapter get the plug-in hint.
  Post(MSG_CONNECT_TARVOX_FAIL, 0);
}

void CTarvoxAssistDlg::OnOKAction() {
  sequencePrelude();
  ScopedProcessLock lock(LockId::CertAction);
  const EngineState state = m_Process->getState();
  if (m_Process->Snapshot().netType == NetKind::Unknown) {
    connectAttempt();
  } else if (state == EngineState::Idle) {
    startStep("CTarvoxAssistDlg::OnOKAction", true, true);
  } else if (state == EngineState::OtherInternet) {
    connectAttempt();
  } else {
    endStep();
  }
}

void CTarvoxAssistDlg::OnOK2(bool userStarted) {
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK2");
  sequencePrelude();
  ScopedProcessLock lock(LockId::CertAction);
  const EngineState state = m_Process->getState();
  if (state != EngineState::Idle && state != EngineState::OtherInternet) {
    endStep();
    return;
  }
  startStep("CTarvoxAssistDlg::OnOK2", userStarted, false);
}

namespace {

std::string Quad(uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace

void CTarvoxAssistDlg::OnOK3(bool always) {
  static constexpr char kName[] = "CTarvoxAssistDlg::OnOK3";
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK3");
  WriteLog(0, kLogInfo, "g_adapterType=%d", m_adapterType.load());
  WriteLog(0, kLogInfo, "m_adapterTypeFromLocal=%d", m_Process->AdapterTypeFromLocal());
  // On a wireless adapter the hotspot data of the fault detection would be
  // refreshed here; that needs the WLAN service, which this client has not.
  sequencePrelude();
  ScopedProcessLock lock(LockId::CertAction);
  const AddressRecord before = m_Process->Snapshot().address;
  bool changed = true;
  WriteLog(0, kLogInfo, "%s: begin InitAdapterList.", kName);
  WriteLog(0, kLogInfo, "MainDialog InitAdapterList..");
  const AdapterListResult list = readAdapters();
  adoptAdapters(list);
  WriteLog(0, kLogInfo, "%s: end InitAdapterList.", kName);
  if (list.entries.empty()) {
    WriteLog(0, kLogWarn, "%s: Can't Find Adpater.", kName);
  } else {
    WriteLog(0, kLogWarn, "%s: Find Adpater.", kName);
    const EngineState state = m_Process->getState();
    WriteLog(0, kLogWarn, "%s: m_Process.m_state=%d.", kName, ToInt(state));
    if (state == EngineState::Idle || state == EngineState::OtherInternet) {
      startStep(kName, false, false);
    } else {
      WriteLog(0, kLogInfo, "%s: begin getAddress.", kName);
      if (!m_Process->getAddress()) {
        WriteLog(0, kLogError, "%s:getAddress failed.", kName);
      } else {
        WriteLog(0, kLogInfo, "%s:getAddress succeed.", kName);
        const AddressRecord after = m_Process->Snapshot().address;
        if (after.ip == 0 || after.gateway == 0) {
          WriteLog(0, kLogWarn, "%s:getAddress failed.", kName);
        } else {
          WriteLog(0, kLogInfo, "%s:getAddress valid.", kName);
          if (CompareAddresses(before, after, false) == AddressVerdict::Quiet) {
            changed = false;
            WriteLog(0, kLogWarn, "%s:getAddress ip/gateway not changed.", kName);
            if (!always) return;
          } else {
            WriteLog(0, kLogWarn, "%s:getAddress ip/gateway changed.", kName);
          }
          WriteLog(0, kLogWarn, "old_ip=%s,new_ip=%s", Quad(before.ip).c_str(),
                   Quad(after.ip).c_str());
          WriteLog(0, kLogWarn, "old_mask=%s,new_mask=%s", Quad(before.mask).c_str(),
                   Quad(after.mask).c_str());
          WriteLog(0, kLogWarn, "old_gateway=%s,new_gateway=%s", Quad(before.gateway).c_str(),
                   Quad(after.gateway).c_str());
          WriteLog(0, kLogWarn, "old_dns=%s,new_dns=%s", Quad(before.dns).c_str(),
                   Quad(after.dns).c_str());
          m_Process->checkAuthState(CheckCause::AddressChange);
        }
      }
    }
  }
  if (changed) Post(MSG_CERT_RESET, 0);
  if (m_settingsChanged.exchange(false)) {
    QMetaObject::invokeMethod(
        this, [this] { ReadConfigAndApply(); }, Qt::QueuedConnection);
  }
}

void CTarvoxAssistDlg::CheckAddrChange() {
  if (m_sleeping.load()) {
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::CheckAddrChange System is Sleeping.");
    return;
  }
  // The flag is cleared by the re-check's own prelude, so a change that
  // arrives while it runs is seen at the next tick.
  ScopedProcessLock lock(LockId::AddrChange);
  if (m_addrChanged) StartWorker("OnOK3", [this] { OnOK3(false); });
}

// ---- Results (UI thread) ----

void CTarvoxAssistDlg::Post(uint32_t code, intptr_t lParam) {
  if (m_closing.load()) return;
  QMetaObject::invokeMethod(
      this, [this, code, lParam] { OnUserMessage(code, lParam); }, Qt::QueuedConnection);
}

const std::map<uint32_t, CTarvoxAssistDlg::Handler>& CTarvoxAssistDlg::handlerTable() {
  using D = CTarvoxAssistDlg;
  static const std::map<uint32_t, Handler> table = {
      {MSG_CERT_BEGIN, &D::OnMessageCertBegin},
      {MSG_CERT_END, &D::OnMessageCertEnd},
      {MSG_CERT_OUTPUT_ADDRESS, &D::OnMessageCertOutputAddress},
      {MSG_CERT_OUTPUT_NET_TYPE, &D::OnMessageCertOutputNetType},
      {MSG_CERT_IDENTITY, &D::OnMessageCertIdentity},
      {MSG_CERT_CHALLENGE, &D::OnMessageCertChallenge},
      {MSG_CERT_ACCOUNT_INVALID, &D::OnMessageCertAccountInvalid},
      {MSG_CERT_FINISH_NO_ADDR, &D::OnMessageCertFinishNoAddr},
      {MSG_CERT_BIND_MAC_SUCCEED, &D::OnMessageCertBindMacSucceed},
      {MSG_CERT_BIND_MAC_FAIL, &D::OnMessageCertBindMacFail},
      {MSG_CERT_FINISH_OK, &D::OnMessageCertFinishOk},
      {MSG_CERT_FINISH_OK_BY_INTERNET, &D::OnMessageCertFinishOk},
      {MSG_CERT_FINISH_SUCCEED, &D::OnMessageCertFinishSucceed},
      {MSG_CERT_FINISH_SUCCEED_NO_NET, &D::OnMessageCertFinishSucceedNoNet},
      {MSG_CERT_FINISH_NO_NET, &D::OnMessageCertFinishNoNet},
      {MSG_CERT_FINISH_SUCCEED_LIMIT, &D::OnMessageCertFinishSucceedLimit},
      {MSG_CERT_FINISH_SUCCEED_WILL_STOP, &D::OnMessageCertFinishSucceedLimit},
      {MSG_CERT_FINISH_DOWN, &D::OnMessageCertFinishDown},
      {MSG_CERT_FINISH_DOWN_BY_INTERNET, &D::OnMessageCertFinishDown},
      {MSG_CERT_FINISH_NO_TARVOX, &D::OnMessageCertFinishNoTarvox},
      {MSG_CERT_FINISH_NO_TARVOX_OK, &D::OnMessageCertFinishNoTarvoxOk},
      {MSG_CERT_FINISH_NO_TARVOX_NEED_CERT, &D::OnMessageCertFinishNoTarvoxNeedCert},
      {MSG_CERT_FINISH_NO_TARVOX_ERROR, &D::OnMessageCertFinishNoTarvoxError},
      {MSG_CERT_FINISH_TIMEOUT, &D::OnMessageCertFinishTimeout},
      {MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT, &D::OnMessageCertFinishCheckAuthTimeout},
      {MSG_CERT_FINISH_FAIL, &D::OnMessageCertFinishFail},
      {MSG_CERT_FINISH_FAIL_DETAIL, &D::OnMessageCertFinishFailDetail},
      {MSG_CERT_FINISH_FAIL_TIP, &D::OnMessageCertFinishFailTip},
      {MSG_LOGOUT_FINISH_SUCCEED, &D::OnMessageLogoutFinishSucceed},
      {MSG_LOGOUT_FINISH_FAIL, &D::OnMessageLogoutFinishFail},
      {MSG_HB_CERT_CHECK_TIMEOUT, &D::OnMessageHbCertCheckTimeout},
      {MSG_HB_CERT_CHECK_NEED_CERT, &D::OnMessageHbCertCheckNeedCert},
      {MSG_CHECK_INTERNET_FAIL, &D::OnMessageCheckInternetFail},
      {MSG_CHECK_ACCOUNT, &D::OnMessageCheckAccount},
      {MSG_CONNECT_TARVOX_FAIL, &D::OnMessageConnectTarvoxFail},
      {MSG_CONNECT_TARVOX_ING, &D::OnMessageConnectTarvoxIng},
      {MSG_CERT_RESET, &D::OnMessageCertReset},
      {MSG_VERSION_CHECK_FAIL, &D::OnMessageVersionCheckFail},
      {MSG_VERSION_CHECK_NEWEST, &D::OnMessageVersionCheckNewest},
      {MSG_INIT_GAME_FILTER_LIST, &D::OnMessageInitGameFilterList},
  };
  return table;
}

void CTarvoxAssistDlg::OnUserMessage(uint32_t code, intptr_t lParam) {
  if (m_shutDown) return;
  const auto& table = handlerTable();
  const auto it = table.find(code);
  if (it == table.end()) {
    WriteLog(0, kLogInfo, "OnUserMessage: recv invalid msg %u", code - kWmUser);
    return;
  }
  WriteLog(0, kLogInfo, "OnUserMessage:recv msg %u", code - kWmUser);
  // The state the result found, before the engine side below changes it.
  m_stateBefore = m_Process->getState();
  m_session->Handle(code, lParam);
  (this->*(it->second))(lParam);
  ++m_resultsHandled;
}

// ---- Building blocks of the handlers ----

void CTarvoxAssistDlg::setEngineState(EngineState state) {
  m_Process->setState(state);
  if (state == EngineState::Idle || state == EngineState::Online) {
    ShowLoginView();
    ChangeTrayIcon();
  }
}

void CTarvoxAssistDlg::forgetNetwork() {
  m_Process->setNetType(NetKind::Unknown);
  m_Process->ForgetGateway();
  {
    // No game configuration without the network that sent it.
    ScopedProcessLock lock(LockId::GameConfig);
  }
  m_gameLineButton->hide();
  control(kIdcGameHelp)->hide();
  m_authButton->show();
  WriteLog(0, kLogDebug, "g_stGameConfig off");
}

void CTarvoxAssistDlg::onlineStart() {
  FlushDnsCache();
  if (m_settings.startMode) WriteLog(0, kLogInfo, "sendHeartbeat: no need\n");
  SetTimer(kTimerOnlineClock, kPeriodOnlineClockMs);
}

void CTarvoxAssistDlg::heartbeatTimerOnce() {
  if (m_heartbeatStarted) return;
  SetTimer(kTimerHeartbeat, kPeriodHeartbeatMs);
  m_heartbeatStarted = true;
}

void CTarvoxAssistDlg::stopClock() {
  KillTimer(kTimerHeartbeat);
  m_heartbeatStarted = false;
  KillTimer(kTimerOnlineClock);
}

void CTarvoxAssistDlg::afterOnline() {
  const EngineState state = m_Process->getState();
  if (state != EngineState::Online && state != EngineState::OtherInternet) return;
  if (!m_firstOnline) {
    m_firstOnline = true;
    m_manualCheck.store(false);
    startVersionCheck();
  }
  // The game line's account query would start here as well.
  if (state == EngineState::Online) m_gameConfigNeeded.store(true);
}

void CTarvoxAssistDlg::outputText(StringId textId, int mode) { Output(LoadStringById(textId), mode); }

// ---- Handlers ----

void CTarvoxAssistDlg::OnMessageCertBegin(intptr_t) {
  LogHandler(__func__);
  WriteLog(0, kLogInfo, "begin off editControl.");
  setEngineState(EngineState::Idle);
  DisableInputs();
  SetButtonText(StringId::LoggingIn);
  EnableAuthButton(false);
}

void CTarvoxAssistDlg::OnMessageCertEnd(intptr_t) {
  LogHandler(__func__);
  EnableInputs();
  SetButtonText(StringId::LoggingOut);
  EnableAuthButton(false);
}

void CTarvoxAssistDlg::OnMessageCertOutputAddress(intptr_t) {
  LogHandler(__func__);
  const LoginSnapshot s = m_Process->Snapshot();
  Output(FormatString(StringId::LineMac, s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4], s.mac[5]),
         kOutputPane);
  auto quad = [this](int id, uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    Output(FormatStringById(id, b[0], b[1], b[2], b[3]), kOutputPane);
  };
  quad(146, s.address.ip);
  quad(148, s.address.mask);
  quad(149, s.address.gateway);
  quad(150, s.address.dns);
}

void CTarvoxAssistDlg::OnMessageCertOutputNetType(intptr_t lParam) {
  LogHandler(__func__);
  if (lParam == 1) outputText(StringId::GatewayNetwork, kOutputStatus);
  if (lParam == 2) outputText(StringId::PortalNetwork, kOutputStatus);
}

void CTarvoxAssistDlg::OnMessageCertIdentity(intptr_t) {
  LogHandler(__func__);
  outputText(StringId::IdentityCheckStarted, kOutputStatus);
}

void CTarvoxAssistDlg::OnMessageCertChallenge(intptr_t) {
  LogHandler(__func__);
  outputText(StringId::IdentityChecked, kOutputStatus);
}

void CTarvoxAssistDlg::OnMessageCertAccountInvalid(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  UpdateLinks();
  WriteLog(0, kLogError, "GetAccount failed.");
  setEngineState(EngineState::Idle);
  SetButtonText(StringId::Login);
  Box(StringId::FillAccountAndAdapter, kMbIconWarning);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishNoAddr(intptr_t lParam) {
  LogHandler(__func__);
  StatusRowOn();
  if (lParam != 0) Box(StringId::NoAddress, kMbIconWarning);
  UpdateLinks();
  forgetNetwork();
  SetButtonText(StringId::ConnectTarvox);
  outputText(StringId::NotTarvox, kOutputStatus);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertBindMacSucceed(intptr_t) {
  LogHandler(__func__);
  outputText(StringId::MacBound, kOutputPane);
  const QString caption = QString::fromStdString(LoadStringById(StringId::CaptionTip));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != this && w->isVisible() && w->windowTitle() == caption) w->close();
  }
  // A box that closes itself: only a press on OK starts the new login.
  auto* box = new CRMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  MessageBoxRequest request;
  request.caption = caption;
  request.text = QString::fromUtf8(kBindMacWaitText);
  request.style = kMbOk;
  box->setRequest(request);
  QTimer::singleShot(kBindMacBoxMs, box, [box] { box->done(kIdNone); });
  QPointer<CTarvoxAssistDlg> self(this);
  connect(box, &QDialog::finished, box, [self, box](int) {
    if (self && !self->m_closing.load() && box->answer().result == kIdOk) {
      self->m_Process->postCertAction(ACTION_CERT);
    }
  });
  box->show();
}

void CTarvoxAssistDlg::OnMessageCertBindMacFail(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  outputText(StringId::MacBindFailed, kOutputPane);
  const std::string msg = m_Process->Snapshot().resultMsg;
  if (!msg.empty()) Output(msg, kOutputStatus);
}

void CTarvoxAssistDlg::OnMessageCertFinishOk(intptr_t) {
  LogHandler(__func__);
  m_Process->SetCertOk(true, true);
  StatusRowOff();
  UpdateLinks();
  setEngineState(EngineState::Online);
  ShowStatusView();
  ChangeTrayIcon();
  onlineStart();
  outputText(StringId::Connected, kOutputStatus);
  SetButtonText(StringId::Logout);
  EnableAuthButton(true);
  heartbeatTimerOnce();
  afterOnline();
}

void CTarvoxAssistDlg::OnMessageCertFinishSucceed(intptr_t) {
  LogHandler(__func__);
  setEngineState(EngineState::Online);
  m_Process->SetOnlineTime(0);
  m_Process->SetCertOk(true, true);
  StatusRowOff();
  ShowStatusView();
  ChangeTrayIcon();
  onlineStart();
  outputText(StringId::LoginSucceeded, kOutputStatus);
  m_authLog.AddAuthLog(0, kAuthSucceeded);
  SetButtonText(StringId::Logout);
  setOnlineClockText(QString::fromLatin1(kClockZero));
  outputText(StringId::OnlineNow, kOutputStatus);
  UpdateLinks();
  EnableAuthButton(true);
  heartbeatTimerOnce();
  if (m_Process->AutoMin() == 1) ToTray(TrayMove::Hide);
  afterOnline();
}

void CTarvoxAssistDlg::OnMessageCertFinishSucceedNoNet(intptr_t) {
  LogHandler(__func__);
  setEngineState(EngineState::Online);
  m_Process->SetOnlineTime(0);
  m_Process->SetCertOk(true, false);
  ShowStatusView();
  onlineStart();
  outputText(StringId::LoginSucceededIntranet, kOutputStatus);
  m_authLog.AddAuthLog(0, kAuthSucceeded);
  SetButtonText(StringId::Logout);
  setOnlineClockText(QString::fromLatin1(kClockZero));
  UpdateLinks();
  EnableAuthButton(true);
  heartbeatTimerOnce();
  if (m_Process->getState() == EngineState::Online) m_gameConfigNeeded.store(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishNoNet(intptr_t) {
  LogHandler(__func__);
  m_Process->SetCertOk(true, false);
  UpdateLinks();
  setEngineState(EngineState::Online);
  ShowStatusView();
  onlineStart();
  outputText(StringId::IntranetOnly, kOutputStatus);
  SetButtonText(StringId::Logout);
  EnableAuthButton(true);
  heartbeatTimerOnce();
  if (m_Process->getState() == EngineState::Online) m_gameConfigNeeded.store(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishSucceedLimit(intptr_t) {
  LogHandler(__func__);
  const std::string msg = m_Process->Snapshot().resultMsg;
  Output(msg, kOutputPane);
  Box(msg, kMbOk);
}

void CTarvoxAssistDlg::OnMessageCertFinishDown(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  outputText(StringId::NoInternet, kOutputStatus);
  setEngineState(EngineState::Idle);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishNoTarvox(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  UpdateLinks();
  forgetNetwork();
  setEngineState(EngineState::Idle);
  SetButtonText(StringId::ConnectTarvox);
  outputText(StringId::NotTarvox, kOutputStatus);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishNoTarvoxOk(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  UpdateLinks();
  setEngineState(EngineState::OtherInternet);
  ShowLoginView();
  SetButtonText(StringId::ConnectTarvox);
  forgetNetwork();
  outputText(StringId::Connected, kOutputStatus);
  EnableAuthButton(true);
  ChangeTrayIcon();
  FlushDnsCache();
}

void CTarvoxAssistDlg::OnMessageCertFinishNoTarvoxNeedCert(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  UpdateLinks();
  outputText(StringId::NeedLoginAgain, kOutputStatus);
  SetButtonText(StringId::ConnectTarvox);
  forgetNetwork();
  EnableInputs();
  outputText(StringId::NotTarvox, kOutputStatus);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishNoTarvoxError(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  SetButtonText(StringId::ConnectTarvox);
  forgetNetwork();
  outputText(StringId::NoInternet, kOutputStatus);
  setEngineState(EngineState::Idle);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishTimeout(intptr_t) {
  LogHandler(__func__);
  StatusRowOn();
  EnableInputs();
  outputText(StringId::ReplyTimeout, kOutputStatus);
  setEngineState(EngineState::Idle);
  SetButtonText(StringId::Login);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertFinishCheckAuthTimeout(intptr_t lParam) {
  OnMessageCertFinishTimeout(lParam);
}

void CTarvoxAssistDlg::OnMessageCertFinishFail(intptr_t) {
  LogHandler(__func__);
  outputText(StringId::LoginFailed, kOutputStatus);
  setEngineState(EngineState::Idle);
  SetButtonText(StringId::Login);
  EnableAuthButton(true);
  m_gameConfigNeeded.store(true);
  StatusRowOn();
}

void CTarvoxAssistDlg::OnMessageCertFinishFailDetail(intptr_t) {
  LogHandler(__func__);
  outputText(StringId::LoginFailed, kOutputStatus);
  setEngineState(EngineState::Idle);
  SetButtonText(StringId::Login);
  EnableAuthButton(true);
  const LoginSnapshot s = m_Process->Snapshot();
  Output(s.resultMsg, kOutputStatus);
  m_authLog.AddAuthLog(s.resultCode, s.resultMsg);
  m_gameConfigNeeded.store(true);
  StatusRowOn();
}

void CTarvoxAssistDlg::OnMessageCertFinishFailTip(intptr_t) {
  LogHandler(__func__);
  const std::string tip = Session::FailureTip(
      m_Process->Snapshot(), IsPortalNet(m_Process->Hosts()), m_services.deploy.operatorNumber);
  Box(tip, kMbIconWarning);
}

void CTarvoxAssistDlg::OnMessageLogoutFinishSucceed(intptr_t) {
  LogHandler(__func__);
  stopClock();
  setOnlineClockText(QString::fromLatin1(kClockZero));
  outputText(StringId::LoggedOut, kOutputStatus);
  outputText(StringId::ConnectedNeedsLogin, kOutputStatus);
  SetButtonText(StringId::Login);
  EnableAuthButton(true);
  ChangeTrayIcon();
  setEngineState(EngineState::Idle);
  m_Process->SetOnlineTime(0);
  m_Process->SetCertOk(false, false);
  m_gameConfigNeeded.store(true);
}

void CTarvoxAssistDlg::OnMessageLogoutFinishFail(intptr_t) {
  LogHandler(__func__);
  outputText(StringId::LogoutFailed, kOutputStatus);
  SetButtonText(StringId::Logout);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageHbCertCheckTimeout(intptr_t) {
  LogHandler(__func__);
  WriteLog(0, kLogInfo, "BEFORE OUTPUT IDS_WAIT_ERROR");
  outputText(StringId::ReplyTimeout, kOutputStatus);
  WriteLog(0, kLogInfo, "END OUTPUT IDS_WAIT_ERROR");
}

void CTarvoxAssistDlg::OnMessageHbCertCheckNeedCert(intptr_t) {
  LogHandler(__func__);
  if (m_stateBefore == EngineState::Online) {
    setEngineState(EngineState::Idle);
    SetButtonText(StringId::Login);
    stopClock();
    outputText(StringId::PutOffline, kOutputStatus);
    m_Process->postCheckAction(ACTION_CHECK_HBKICKREAUTH);
  } else {
    setEngineState(EngineState::Idle);
    SetButtonText(StringId::Login);
  }
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCheckInternetFail(intptr_t) {
  LogHandler(__func__);
  setEngineState(EngineState::Idle);
  SetButtonText(StringId::Login);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCheckAccount(intptr_t) {
  LogHandler(__func__);
  // The account query belongs to the game line, which asks it on its own.
}

void CTarvoxAssistDlg::OnMessageConnectTarvoxFail(intptr_t) {
  LogHandler(__func__);
  Box(StringId::PlugInTarvox, kMbIconWarning);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageConnectTarvoxIng(intptr_t) {
  LogHandler(__func__);
  outputText(StringId::SwitchingToTarvox, kOutputStatus);
  EnableAuthButton(true);
}

void CTarvoxAssistDlg::OnMessageCertReset(intptr_t) {
  setEngineState(EngineState::Idle);
  stopClock();
  m_Process->SetOnlineTime(0);
  setOnlineClockText(QString::fromLatin1(kClockZero));
  m_Process->SetCertOk(false, false);
  SetButtonText(StringId::ConnectTarvox);
  forgetNetwork();
  outputText(StringId::NoInternet, kOutputStatus);
}

void CTarvoxAssistDlg::OnMessageVersionCheckFail(intptr_t) {
  LogHandler(__func__);
  if (m_manualCheck.load()) {
    Box(StringId::VersionCheckFailed, kMbIconWarning);
    outputText(StringId::VersionCheckFailed, kOutputPane);
  } else {
    WriteLog(0, kLogWarn, "%s", LoadStringById(StringId::VersionCheckFailed).c_str());
  }
}

void CTarvoxAssistDlg::OnMessageVersionCheckNewest(intptr_t) {
  LogHandler(__func__);
  if (m_manualCheck.load()) Box(StringId::VersionNewest, kMbOk);
}

void CTarvoxAssistDlg::OnMessageInitGameFilterList(intptr_t) { InitGameFilterList(m_gameExits); }

}  // namespace tarvox
