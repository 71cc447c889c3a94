// The about box and the update window, driven by messages and by an
// installer that reports from a thread of its own, as the engine's does.
#include "frontend/win32/update/updatewindows.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "core/windows/widetext.h"
#include "frontend/win32/dialogdriver.h"
#include "frontend/win32/kit/messagebox.h"

namespace tarvox::win32 {
namespace {

using testing::Click;
using testing::ControlText;
using testing::DriveModal;
using testing::PumpUntil;

// An installer on a worker thread: it sends `reports`, then waits to be
// stopped when `waitForStop` is set.
class FakeInstaller {
 public:
  // The reports are kept in the object; the worker reads them only once start runs.
  explicit FakeInstaller(std::vector<UpdateReport> reports) : m_reports(std::move(reports)) {}
  // Joins a worker that stop never joined, since destroying a joinable std::thread ends the
  // process.
  ~FakeInstaller() {
    if (m_worker.joinable()) m_worker.join();
  }
  // The callbacks capture this, so the installer must outlive any dialog holding them.
  UpdateInstallerRun Run() {
    UpdateInstallerRun run;
    // start runs one worker that sends every report in order and then ends, and returns true to
    // say a run began.
    run.start = [this](std::function<void(const UpdateReport&)> report) {
      ++starts;
      // The callback is copied into the thread, so it stays valid after start returns.
      m_worker = std::thread([this, report] {
        for (const UpdateReport& r : m_reports) report(r);
      });
      return true;
    };
    // stop waits until the worker has sent all its reports.
    run.stop = [this] {
      ++stops;
      if (m_worker.joinable()) m_worker.join();
    };
    return run;
  }
  int starts = 0;
  int stops = 0;

 private:
  std::vector<UpdateReport> m_reports;
  std::thread m_worker;
};

TEST(UpdateWindow, ShowsTheProgressAndEndsTheClientAfterASuccess) {
  // FILES_DONE reports 600 against the total of 1000, which gives the fraction 0.6 checked at the
  // end.
  FakeInstaller installer({{MSG_UPDATE_TOTAL, 2, 1000, ""},
                           {MSG_UPDATE_DOWNLOADING, 0, 0, "TarvoxAssist.msi"},
                           {MSG_UPDATE_FILES_DONE, 1, 600, ""},
                           {MSG_UPDATE_END, 1, 0, ""}});
  int exits = 0;
  CAutoUpdateDlg dlg(installer.Run(), [&exits] { ++exits; });
  // A 1 ms delay keeps the wait between the success and the client's exit short.
  dlg.setExitDelayMs(1);
  // The script does nothing: the window starts the installer on its own and closes itself with
  // IDOK after the end report.
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [](HWND) {});
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(installer.starts, 1);
  EXPECT_EQ(dlg.progress().status, UpdateText(UpdateTextRow::Finished));
  EXPECT_DOUBLE_EQ(dlg.progress().totalFraction, 0.6);
}

TEST(UpdateWindow, AFailureKeepsTheWindowOpenWithStartEnabledUntilCancelled) {
  FakeInstaller installer({{MSG_UPDATE_TOTAL, 1, 100, ""},
                           {MSG_UPDATE_DOWNLOAD_FAIL, 0, 0, "TarvoxAssist.msi"},
                           {MSG_UPDATE_END, 0, 0, ""}});
  int exits = 0;
  CAutoUpdateDlg dlg(installer.Run(), [&exits] { ++exits; });
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
    // The reports come from the worker thread, so the state is pumped for instead of checked once:
    // first Start enabled again after a single start.
    PumpUntil([&] { return IsWindowEnabled(GetDlgItem(window, CAutoUpdateDlg::kStart)) != FALSE &&
                           installer.starts == 1; });
    // Then the total field emptied and the status moved past Ready, which happens once the failure
    // has been shown.
    PumpUntil([&] { return ControlText(window, CAutoUpdateDlg::kTotal).empty() &&
                           dlg.progress().status != UpdateText(UpdateTextRow::Ready); });
    std::string fail = UpdateText(UpdateTextRow::DownloadFail);
    // The failure text carries a %s that the report's file name fills.
    fail.replace(fail.find("%s"), 2, "TarvoxAssist.msi");
    EXPECT_EQ(ControlText(window, CAutoUpdateDlg::kStatus), fail);
    Click(window, CAutoUpdateDlg::kCancel);
  });
  EXPECT_EQ(ended, IDCANCEL);
  EXPECT_EQ(exits, 0);
}

TEST(UpdateWindow, NothingToInstallSaysSoAndLeavesStartEnabled) {
  ClearKitMessageBoxAnswers();
  QueueKitMessageBoxAnswer(IDOK);
  UpdateInstallerRun run;
  // A start returning false means no run began, so the window says ConfigFail and keeps Start
  // enabled.
  run.start = [](const std::function<void(const UpdateReport&)>&) { return false; };
  CAutoUpdateDlg dlg(run, nullptr);
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [](HWND window) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, CAutoUpdateDlg::kStart)));
    Click(window, CAutoUpdateDlg::kCancel);
  });
  EXPECT_EQ(ended, IDCANCEL);
  const std::vector<KitMessageBoxRequest> asked = TakeKitMessageBoxQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, UpdateText(UpdateTextRow::ConfigFail));
}

TEST(UpdateQuestion, AMandatoryUpdateIsAskedUntilConfirmedAnOptionalOneMayBeDeclined) {
  ClearKitMessageBoxAnswers();
  UpdateDescription d;
  d.version = "1.1.5";
  d.content = "修复问题";
  d.mandatory = true;
  // A box that closes without an answer is shown again.
  QueueKitMessageBoxAnswer(0);
  QueueKitMessageBoxAnswer(IDOK);
  EXPECT_TRUE(AskToInstallUpdate(nullptr, d));
  std::vector<KitMessageBoxRequest> asked = TakeKitMessageBoxQuestions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].caption, UpdateText(UpdateTextRow::Title));
  EXPECT_EQ(asked[0].text, UpdatePromptText(d));
  // A mandatory update gets an OK-only information box; an optional one gets a yes/no question,
  // where IDNO declines.
  EXPECT_EQ(asked[0].type, UINT{MB_OK | MB_ICONINFORMATION});

  d.mandatory = false;
  QueueKitMessageBoxAnswer(IDNO);
  EXPECT_FALSE(AskToInstallUpdate(nullptr, d));
  asked = TakeKitMessageBoxQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find("1.1.5"), std::string::npos);
  EXPECT_EQ(asked[0].type, UINT{MB_YESNO | MB_ICONQUESTION});
}

TEST(AboutBox, ShowsTheTextAndRunsTheLinks) {
  AboutBoxInputs inputs;
  inputs.deploy.agreementPage = "https://www.example/agreement.html";
  inputs.deploy.privacyPage = "https://www.example/privacy.html";
  inputs.deploy.operatorNumber = "400-000-0001";
  inputs.suggestedPhone = "400-000-0009";
  std::vector<std::string> opened;
  int checks = 0;
  inputs.openUrl = [&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  // The check is only counted and never reports a decision, so clicking it shows no box.
  inputs.startCheck = [&checks](UiPoster, std::function<void(const VersionDecision&)>) {
    ++checks;
    return true;
  };
  CAboutDlg dlg(inputs);
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
    EXPECT_EQ(ControlText(window, CAboutDlg::kText), AboutText(inputs.deploy, "400-000-0009"));
    for (int id : {CAboutDlg::kCheckUpdate, CAboutDlg::kAgreement, CAboutDlg::kPrivacy}) {
      HWND link = GetDlgItem(window, id);
      // A button press and release inside the link at (2, 2), as a mouse click makes them.
      SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
      SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_EQ(ended, IDCANCEL);
  EXPECT_EQ(checks, 1);
  // The update link opens no page; only the agreement and privacy links open theirs, in the order
  // clicked.
  EXPECT_EQ(opened, (std::vector<std::string>{inputs.deploy.agreementPage,
                                              inputs.deploy.privacyPage}));
}


void ClickLink(HWND window, int id) {
  HWND link = GetDlgItem(window, id);
  SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// The about box's "检查更新": the check's decision comes back from a worker
// thread as a message to the box, which answers it as the user sees it.
TEST(AboutBox, AnswersTheCheckItStarted) {
  // Each case: the verdict the worker reports, the box that follows, its icon, and how many times
  // promptUpdate runs.
  struct Case {
    VersionVerdict verdict;
    std::string box;  // what the box then says; empty: nothing
    UINT icon;
    int prompts;
  };
  // Newest and Fail answer with an information or warning box; Update hands over to promptUpdate
  // without a box; Nothing shows nothing at all.
  const Case cases[] = {
      {VersionVerdict::Newest, LoadStringById(StringId::VersionNewest), MB_ICONINFORMATION, 0},
      {VersionVerdict::Fail, LoadStringById(StringId::VersionCheckFailed), MB_ICONWARNING, 0},
      {VersionVerdict::Update, "", 0, 1},
      {VersionVerdict::Nothing, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verdict));
    ClearKitMessageBoxAnswers();
    // An answer is queued only when a box is expected, so a stray box would find no answer.
    if (!c.box.empty()) QueueKitMessageBoxAnswer(IDOK);
    std::thread worker;
    bool decided = false;
    int prompts = 0;
    HWND promptOwner = nullptr;
    AboutBoxInputs inputs;
    // The worker posts a closure through the UiPoster; it runs on the window's thread, calls done,
    // then sets decided.
    inputs.startCheck = [&](UiPoster post, std::function<void(const VersionDecision&)> done) {
      worker = std::thread([&decided, c, post, done] {
        VersionDecision d;
        d.verdict = c.verdict;
        d.update.version = "1.1.5";
        // decided is set only after done returned, so the pump below stops after the box's answer,
        // not before.
        post([&decided, done, d] {
          done(d);
          decided = true;
        });
      });
      return true;
    };
    inputs.promptUpdate = [&](HWND box, const VersionDecision& d, UiPoster) {
      ++prompts;
      promptOwner = box;
      EXPECT_EQ(d.update.version, "1.1.5");
    };
    CAboutDlg dlg(inputs);
    HWND shown = nullptr;
    DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
      shown = window;
      ClickLink(window, CAboutDlg::kCheckUpdate);
      PumpUntil([&] { return decided; });
      PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    // The worker is joined only after DoModal; decided being true already means it has posted.
    worker.join();
    EXPECT_EQ(prompts, c.prompts);
    if (c.prompts != 0) {
      // The prompt is owned by the about box the test drove.
      EXPECT_EQ(promptOwner, shown);
    }
    const std::vector<KitMessageBoxRequest> asked = TakeKitMessageBoxQuestions();
    if (c.box.empty()) {
      EXPECT_TRUE(asked.empty());
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].text, c.box);
      // MB_ICONMASK keeps only the icon bits of the box's type.
      EXPECT_EQ(asked[0].type & MB_ICONMASK, c.icon);
    }
  }
}

TEST(AboutBox, ACheckAlreadyRunningIsSaid) {
  ClearKitMessageBoxAnswers();
  QueueKitMessageBoxAnswer(IDOK);
  AboutBoxInputs inputs;
  // A start returning false means a check is already running, which the box says in one message.
  inputs.startCheck = [](UiPoster, std::function<void(const VersionDecision&)>) { return false; };
  CAboutDlg dlg(inputs);
  DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
    ClickLink(window, CAboutDlg::kCheckUpdate);
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  const std::vector<KitMessageBoxRequest> asked = TakeKitMessageBoxQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, UpdateCheckRunningMessage());
}

TEST(UpdateWindow, ItsWindowMenuCarriesAboutWhichDoesNothing) {
  // With no reports the worker sends nothing, and the window stays until cancelled.
  FakeInstaller installer({});
  CAutoUpdateDlg dlg(installer.Run(), nullptr);
  const INT_PTR ended = DriveModal([&] { return dlg.DoModal(nullptr); }, [](HWND window) {
    HMENU menu = GetSystemMenu(window, FALSE);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    // About is the system menu's last item, with a separator just before it.
    EXPECT_EQ(GetMenuItemID(menu, count - 1), CAutoUpdateDlg::kSysAbout);
    wchar_t text[64] = {};
    GetMenuStringW(menu, CAutoUpdateDlg::kSysAbout, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(Narrow(text), LoadStringById(StringId::About));
    MENUITEMINFOW separator{};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, static_cast<UINT>(count - 2), TRUE, &separator);
    EXPECT_NE(separator.fType & UINT{MFT_SEPARATOR}, 0u);
    // Chosen, it leaves the window as it was.
    SendMessageW(window, WM_SYSCOMMAND, CAutoUpdateDlg::kSysAbout, 0);
    EXPECT_TRUE(IsWindowVisible(window));
    Click(window, CAutoUpdateDlg::kCancel);
  });
  EXPECT_EQ(ended, IDCANCEL);
}

}  // namespace
}  // namespace tarvox::win32
