/*
 * Each Open method builds one window's inputs from the DialogOwner and runs it modally over
 * owner.window, returning once it closes. The process and platform pointers are dereferenced
 * without checks, so whichever an Open method uses must be set. Updates may be null, and then the
 * about box gets no version check or update prompt.
 */
#include "frontend/win32/mainwindow/dialoglauncher.h"

#include <utility>

#include "core/log.h"
#include "engine/login/process.h"
#include "frontend/shared/detectwindow.h"
#include "frontend/shared/pingrules.h"
#include "frontend/win32/account/accountdlg.h"
#include "frontend/win32/detection/detectdialog.h"
#include "frontend/win32/ping/pingwindow.h"
#include "frontend/win32/settings/settingsdialog.h"
#include "frontend/win32/update/updateservice.h"
#include "frontend/win32/update/updatewindows.h"
#include "platform/platform.h"

namespace tarvox::win32 {

void DialogLauncher::OpenSettings(const DialogOwner& owner) {
  // The platform serves as the auto-run effect and the owner's setter as the portal-auth effect;
  // settingsSaved goes in alongside them.
  ParameterEffects effects;
  effects.autoRun = owner.platform;
  effects.portalAuth = owner.setPortalAuth;
  CConfigDlg dialog(owner.configIni, std::move(effects), owner.settingsSaved);
  dialog.DoModal(owner.window);
}

void DialogLauncher::OpenAccount(const DialogOwner& owner) {
  // The dialog works on the process's game account record.
  CAccountDlg dialog(owner.process->GameAccountRecord());
  dialog.DoModal(owner.window);
}

void DialogLauncher::OpenPing(const DialogOwner& owner) {
  CWinPingDlg dialog(MakePingServices(*owner.process, owner.profileIni));
  dialog.DoModal(owner.window);
}

void DialogLauncher::OpenDetection(const DialogOwner& owner) {
  // Base services come from the process, platform and program folder; the four owner callbacks
  // below replace their fields.
  DetectWindowServices services =
      MakeDetectServices(*owner.process, *owner.platform, owner.programDir);
  services.formAccount = owner.formAccount;
  services.authLog = owner.authLog;
  services.recheckAddresses = owner.recheckAddresses;
  services.openLink = owner.openUrl;
  CDetectDlg dialog(std::move(services));
  dialog.DoModal(owner.window);
}

void DialogLauncher::OpenAbout(const DialogOwner& owner) {
  AboutBoxInputs inputs;
  inputs.deploy = owner.deploy;
  inputs.suggestedPhone = owner.process->Snapshot().suggestPhone;
  // The lambdas hold the raw pointer, so the UpdateService must outlive the about box and any
  // check it starts.
  if (UpdateService* updates = owner.updates) {
    inputs.startCheck = [updates](UiPoster post,
                                  std::function<void(const VersionDecision&)> onDecision) {
      return updates->StartCheck(std::move(post), std::move(onDecision));
    };
    inputs.promptUpdate = [updates](HWND box, const VersionDecision& d, UiPoster post) {
      updates->PromptAndInstall(d, false, box, true, std::move(post));
    };
  }
  inputs.openUrl = owner.openUrl;
  CAboutDlg dialog(std::move(inputs));
  dialog.DoModal(owner.window);
}

}  // namespace tarvox::win32
