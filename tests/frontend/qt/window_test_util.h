/*
 * Helpers for Qt main-window tests. OneAdapterJson builds the simulated platform's description.
 * WindowRig writes that description and a Config.ini into a temporary folder and wires the
 * simulated platform, a file credential store, a failing HTTP transport and empty probes into a
 * public `services` bundle. Make or Started then builds a CTarvoxAssistDlg from that bundle.
 * WaitSettled and Find let tests wait on that window and look up its widgets by numeric object
 * name.
 */
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>
#include <memory>
#include <string>

#include "core/credstore.h"
#include "core/stringtable.h"
#include "engine/login/traylook.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"
#include "platform/sim/simplatform.h"
#include "support/engine_fakes.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace tarvox::test {

// One wireless adapter of the simulated platform, fully configured.
inline std::string OneAdapterJson(const std::string& ip = "10.20.0.5",
                                  const std::string& gateway = "10.20.0.1") {
  // The ip and gateway are spliced in unescaped, so they must be plain JSON string content. The
  // gateway is also used as the DNS server.
  return R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js"
         R"js("mac": "02:54:56:00:00:01", "dhcp": true, "ip": ")js" +
         ip + R"js(", "mask": "255.255.255.0", "gateway": ")js" + gateway + R"js(", "dns": ")js" +
         gateway + R"js("}], "system": "Debian GNU/Linux 12 (bookworm), 64-bit"})js";
}

// Both overloads look up the same table, one for raw ids and one for StringId values, and convert
// the UTF-8 result to a QString.
inline QString Text(int id) { return QString::fromStdString(LoadStringById(id)); }
inline QString Text(StringId id) { return QString::fromStdString(LoadStringById(id)); }

// A main window on the simulated platform, with a scripted HTTP side that
// refuses every exchange and probes that find nothing: every login it starts
// ends quickly without a Tarvox network.
class WindowRig {
 public:
  // Both files are written before the platform, the store and the services get their paths, so
  // anything reading them later finds them in place.
  explicit WindowRig(const std::string& platformJson = OneAdapterJson(),
                     const std::string& config = "[Parameters]\nDebugLevel=7\n") {
    WriteAll(m_dir.file("platform.json"), platformJson);
    WriteAll(m_dir.file("Config.ini"), config);
    m_platform = std::make_unique<SimPlatform>(m_dir.file("platform.json"));
    m_store = std::make_unique<FileCredentialStore>(m_dir.file("credentials"));
    // With startFails set, the transport refuses each exchange, so a login attempt cannot get past
    // its first request.
    m_http.startFails = true;
    // `services` keeps raw pointers into this rig's members, so the rig must outlive every window
    // made from it.
    services.platform = m_platform.get();
    services.http = &m_http;
    services.probes = &m_probes;
    services.credentials = m_store.get();
    services.configIni = m_dir.file("Config.ini");
    services.profileIni = m_dir.file("Profile.ini");
    services.programDir = m_dir.path();
    services.logDir = m_dir.path();
    services.trayAvailable = true;
    // A 1 ms spacing lets the window's timed steps run back to back, so a login ends within the
    // test's timeouts.
    services.actionSpacing = std::chrono::milliseconds(1);
  }

  // Builds a window without initialising it; tests can still change `services` before calling
  // this.
  std::unique_ptr<CTarvoxAssistDlg> Make() { return std::make_unique<CTarvoxAssistDlg>(services); }

  // Starts the window and waits until its first login attempt has ended.
  std::unique_ptr<CTarvoxAssistDlg> Started() {
    auto dlg = Make();
    // Returns nullptr when initialisation fails. WaitSettled's result is not checked, so a timeout
    // still returns the window.
    if (!dlg->OnInitDialog()) return nullptr;
    WaitSettled(*dlg);
    return dlg;
  }

  // Until a login has ended and no further result has come for a while.
  static bool WaitSettled(CTarvoxAssistDlg& dlg, int timeoutMs = 15000) {
    // The button is found by the object name "1".
    auto* button = dlg.findChild<CRButton*>(QStringLiteral("1"));
    if (!QTest::qWaitFor(
            [&] {
              // The window must have handled at least 3 results, and the button must be enabled
              // again with a text other than string 195.
              return dlg.resultsHandled() >= 3 && button->isEnabled() &&
                     button->text() != Text(195);
            },
            timeoutMs)) {
      return false;
    }
    // Waits in 200 ms steps until one whole step passes with no new result. For example, a count
    // of 3 that becomes 4 during the first wait costs one more step. This loop has no timeout of
    // its own.
    for (int seen = -1; seen != dlg.resultsHandled();) {
      seen = dlg.resultsHandled();
      QTest::qWait(200);
    }
    return true;
  }

  const TempDir& dir() const { return m_dir; }
  SimPlatform& platform() { return *m_platform; }
  FileCredentialStore& store() { return *m_store; }
  std::string log() const { return m_log.text(); }
  // Read from disk on each call, so it shows whatever the window has written to Config.ini since.
  std::string configText() const { return ReadAll(m_dir.file("Config.ini")); }

  // The members below are destroyed before m_dir, because members are torn down in reverse order.
  // The store and the platform therefore go before their folder does.
  MainWindowServices services;

 private:
  TempDir m_dir;
  LogCapture m_log;
  std::unique_ptr<SimPlatform> m_platform;
  std::unique_ptr<FileCredentialStore> m_store;
  ScriptedTransport m_http;
  FakeProbes m_probes;
};

template <class W>
W* Find(QWidget* dlg, int id) {
  // Widgets are named by their decimal id. This returns nullptr when no child of type W has that
  // name.
  return dlg->findChild<W*>(QString::number(id));
}

}  // namespace tarvox::test
