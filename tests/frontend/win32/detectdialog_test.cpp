// The fault-detection window's repair buttons, clicked as a user clicks them:
// each runs its script on a worker with the adapter's connection, and its
// outcome comes back to the window as a box.
#include "frontend/win32/detection/detectdialog.h"

#include <gtest/gtest.h>

#include <mutex>

#include "frontend/win32/dialogdriver.h"
#include "frontend/win32/kit/messagebox.h"

namespace tarvox::win32 {
namespace {

using testing::Click;
using testing::DriveModal;
using testing::PumpUntil;

// Each case clicks one repair button and checks both the command the worker was given and the box
// that reports the exit code.
TEST(DetectWindow, RepairButtonsRunTheirScriptsWithTheSelectedAdaptersConnection) {
  struct Case {
    int button;
    RepairScript script;
    int exitCode;
    UINT icon;
  };
  const std::vector<Case> cases = {
      {CDetectDlg::kAutoSetIp, RepairScript::AutoSetIp, 0, MB_ICONINFORMATION},
      {CDetectDlg::kResetNetwork, RepairScript::ResetNetwork, 0, MB_ICONINFORMATION},
      {CDetectDlg::kCloseRandomMac, RepairScript::CloseRandomMac, 1, MB_ICONWARNING},
  };
  for (const Case& c : cases) {
    // Cleared on each pass so an answer or a question left over from the previous case cannot be
    // counted here.
    ClearKitMessageBoxAnswers();
    // The queued IDOK answers the outcome box without showing it, and the question is recorded for
    // the checks below.
    QueueKitMessageBoxAnswer(IDOK);
    std::mutex mutex;
    std::vector<RepairCommand> ran;
    DetectWindowServices services;
    services.scriptDir = "C:\\Program Files\\Tarvox Assist\\";
    services.selectedAdapter = [] { return std::string("{ADAPTER-1}"); };
    services.connectionName = [](const std::string& adapter) { return "conn-of-" + adapter; };
    // This runs on the repair worker, so the record is taken under the mutex. It reports a run
    // that started and finished with the case's exit code.
    services.runScript = [&](const RepairCommand& command, const RunLimits&) {
      std::lock_guard<std::mutex> lock(mutex);
      ran.push_back(command);
      ProgramRun run;
      run.started = true;
      run.finished = true;
      run.exitCode = c.exitCode;
      return run;
    };
    CDetectDlg dlg(std::move(services));
    std::string shown;
    dlg.setScriptDone([&shown](const std::string& text) { shown = text; });
    DriveModal([&] { return dlg.DoModal(nullptr); }, [&](HWND window) {
      Click(window, c.button);
      // The outcome is handed back to the window's thread, so its messages must be pumped until
      // the setScriptDone callback has filled `shown`.
      PumpUntil([&] { return !shown.empty(); });
      // The frame's close button.
      SendMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_EQ(ran.size(), 1u);
    // ResetNetwork is built with an empty connection name. The other two scripts get the
    // connection of the adapter that selectedAdapter names.
    const RepairCommand expected = BuildRepairCommand(
        c.script, "C:\\Program Files\\Tarvox Assist\\",
        c.script == RepairScript::ResetNetwork ? "" : "conn-of-{ADAPTER-1}");
    EXPECT_EQ(ran[0].program, expected.program);
    EXPECT_EQ(ran[0].args, expected.args);
    // An equal run is rebuilt here so that the expected text comes from RepairOutcomeText itself.
    ProgramRun run;
    run.started = run.finished = true;
    run.exitCode = c.exitCode;
    EXPECT_EQ(shown, RepairOutcomeText(run));
    const std::vector<KitMessageBoxRequest> asked = TakeKitMessageBoxQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, shown);
    // Exit code 0 gives an information icon and exit code 1 a warning icon, each on a single OK
    // button.
    EXPECT_EQ(asked[0].type, MB_OK | c.icon);
  }
}

}  // namespace
}  // namespace tarvox::win32
