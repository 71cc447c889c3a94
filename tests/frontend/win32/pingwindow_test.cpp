// The ping tool driven as a user drives it, pinging this machine's loopback
// address for real (inside the test run's own network namespace).
#include "frontend/win32/ping/pingwindow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/inistore.h"
#include "core/profile.h"
#include "frontend/win32/dialogdriver.h"
#include "frontend/win32/kit/messagebox.h"

namespace tarvox::win32 {
namespace {

using testing::Click;
using testing::ControlText;
using testing::DriveModal;
using testing::PumpUntil;
using testing::SetControlText;

// Fixture giving each test a fresh profile in the temp directory, named by process id and seeded
// with two remembered hosts, plus services whose gateway role resolves to loopback and whose beep
// is silent.
class PingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Queued answers and recorded questions from an earlier test are dropped first, so the
    // questions a test takes back at its end are only its own.
    ClearKitMessageBoxAnswers();
    profile_ = (std::filesystem::temp_directory_path() /
                ("tarvox-ping-" + std::to_string(GetCurrentProcessId()) + ".ini"))
                   .string();
    // A leftover profile from an earlier run would add hosts to the list and change the combo's
    // count, so it is removed before the seed is written.
    std::filesystem::remove(profile_);
    IniFile profile(profile_);
    // ASSERT stops the test here, before any window opens, if the seed cannot be written.
    ASSERT_TRUE(SaveMruHosts(profile, {"127.0.0.1", "云平台"}));
    services_.profileIni = profile_;
    // Only the gateway role gets an address; the test selects that role's entry and expects a real
    // loopback run from it.
    services_.roles = [] {
      PingRoleAddresses roles;
      roles.gateway = "127.0.0.1";
      return roles;
    };
    services_.beep = [] {};
  }
  void TearDown() override {
    std::filesystem::remove(profile_);
    ClearKitMessageBoxAnswers();
  }
  std::string profile_;
  PingWindowServices services_;
};

// The modal loop ends only through the script's final click on Close, and DoModal's result is then
// checked to be IDCANCEL.
TEST_F(PingWindow, PingsTheGatewayRoleAndRemembersTheHosts) {
  CWinPingDlg dlg(services_);
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
    // The old role name went, the roles were appended after what was kept.
    HWND host = GetDlgItem(window, CWinPingDlg::kHost);
    // Six entries: the one seeded host that was kept comes first, then the role entries, which is
    // why index 1 is a role and not a host.
    EXPECT_EQ(SendMessageW(host, CB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(ControlText(window, CWinPingDlg::kHost), "127.0.0.1");
    EXPECT_EQ(ControlText(window, CWinPingDlg::kSize), "32");
    EXPECT_EQ(ControlText(window, CWinPingDlg::kCount), "10");
    SendMessageW(host, CB_SETCURSEL, 1, 0);  // "接入网关": the gateway
    // A count of 2 keeps the real loopback run short and fixes the number of Reply rows checked
    // after the window closes.
    SetControlText(window, CWinPingDlg::kCount, "2");
    Click(window, CWinPingDlg::kStart);
    // These are checked right after the click, before any pumping: the dialog reports running and
    // locks the host field at once.
    EXPECT_TRUE(dlg.running());
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, CWinPingDlg::kStop)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, CWinPingDlg::kHost)));
    // PumpUntil dispatches messages until the run ends, which is what lets the run's line messages
    // reach the dialog.
    PumpUntil([&] { return !dlg.running(); });
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, CWinPingDlg::kStart)));
    Click(window, CWinPingDlg::kClose);
  });
  EXPECT_EQ(ended, IDCANCEL);
  // rowKinds is read after DoModal returned, so the rows outlive the window.
  const std::vector<PingLine>& rows = dlg.rowKinds();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), PingLine::Start);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), PingLine::Reply), 2);
  // The list is reloaded from the file, so these checks see what the window saved on its own: the
  // pinged host first and the dropped role name gone.
  const std::vector<std::string> kept = LoadMruHosts(IniFile(profile_));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), "127.0.0.1");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "云平台"), 0);
}

TEST_F(PingWindow, LineMessagesFromOtherProgramsShowNothing) {
  CWinPingDlg dlg(services_);
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
    // What looks like a line's text and an end, posted by someone else.
    PostMessageW(window, CWinPingDlg::kLineMessage, 2, static_cast<LPARAM>(0x41414141));
    PostMessageW(window, CWinPingDlg::kEndMessage, 0, 5);
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(dlg.rowKinds().empty());
    // A real run afterwards still shows its own lines.
    SetControlText(window, CWinPingDlg::kHost, "127.0.0.1");
    SetControlText(window, CWinPingDlg::kCount, "1");
    Click(window, CWinPingDlg::kStart);
    PumpUntil([&] { return !dlg.running(); });
    Click(window, CWinPingDlg::kClose);
  });
  EXPECT_EQ(ended, IDCANCEL);
  const std::vector<PingLine>& rows = dlg.rowKinds();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), PingLine::Start);
  // Exactly one reply for a count of 1 shows the forged end message left the dialog able to run
  // and record normally.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), PingLine::Reply), 1);
}

TEST_F(PingWindow, ContinueRunsTheTypedHostOnceAndCloseWaitsForTheRunsEnd) {
  CWinPingDlg dlg(services_);
  bool openWhileRunning = false;
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
    SetControlText(window, CWinPingDlg::kHost, "127.0.0.1");
    SetControlText(window, CWinPingDlg::kCount, "1");
    // Continue starts a run like Start does, and disables itself for as long as the run lasts.
    Click(window, CWinPingDlg::kContinue);
    EXPECT_TRUE(dlg.running());
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, CWinPingDlg::kContinue)));
    PumpUntil([&] { return !dlg.running(); });
    // The scan of one address is over: continue comes back, the host stays.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, CWinPingDlg::kContinue)));
    EXPECT_EQ(ControlText(window, CWinPingDlg::kHost), "127.0.0.1");

    // A long run, and a close at once: the window waits for the run's end.
    SetControlText(window, CWinPingDlg::kCount, "30");
    Click(window, CWinPingDlg::kStart);
    Click(window, CWinPingDlg::kClose);
    // Sampled inside the script, because after DoModal returns the window is gone; true means
    // Close did not destroy the window while the run was live.
    openWhileRunning = IsWindow(window) && dlg.running();
  });
  EXPECT_EQ(ended, IDCANCEL);
  EXPECT_TRUE(openWhileRunning);
  const std::vector<PingLine>& rows = dlg.rowKinds();
  // One Start row per run: the continue run and the long run.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), PingLine::Start), 2);
  // The second run stopped after its current attempt, long before 30.
  EXPECT_LT(std::count(rows.begin(), rows.end(), PingLine::Reply), 10);
}

TEST_F(PingWindow, RefusesACountOfZeroAndTypingCompletesFromTheList) {
  // One answer for the one refusal box the zero count brings up.
  QueueKitMessageBoxAnswer(IDOK);
  CWinPingDlg dlg(services_);
  DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
    SetControlText(window, CWinPingDlg::kCount, "0");
    Click(window, CWinPingDlg::kStart);
    // The count is refused before a run begins.
    EXPECT_FALSE(dlg.running());

    HWND host = GetDlgItem(window, CWinPingDlg::kHost);
    // The inner edit's handle lets the keys go where a user's typing goes, rather than to the
    // combo itself.
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(host, &info));
    SetWindowTextW(host, L"");
    for (wchar_t c : std::wstring(L"127")) {
      // Each character is sent as a key-down followed by a char message, the pair a keyboard
      // produces.
      SendMessageW(info.hwndItem, WM_KEYDOWN, c, 0);
      SendMessageW(info.hwndItem, WM_CHAR, c, 0);
    }
    EXPECT_EQ(ControlText(window, CWinPingDlg::kHost), "127.0.0.1");
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(host, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 9u);
    // Backspace removes the completed part and does not complete again.
    SendMessageW(info.hwndItem, WM_KEYDOWN, VK_BACK, 0);
    SendMessageW(info.hwndItem, WM_CHAR, VK_BACK, 0);
    EXPECT_EQ(ControlText(window, CWinPingDlg::kHost), "127");
    Click(window, CWinPingDlg::kClose);
  });
  const std::vector<KitMessageBoxRequest> asked = TakeKitMessageBoxQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Ping次数必须大于0!");
}

}  // namespace
}  // namespace tarvox::win32
