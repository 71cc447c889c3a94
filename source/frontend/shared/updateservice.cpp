/*
 * Runs the client's self-update checks without any window. StartCheck runs CheckVersion on a
 * worker thread, limits the mandatory flag to what a verified manifest says, and posts the
 * decision back through the caller's poster. Plan takes that decision and uses the process-wide
 * UpdateGuard to choose what happens: tell the user, ask, stay silent, or start a CUpdateThread
 * that prepares the package in the background and posts askLater when it ends well. MarkAsked
 * records a version as offered just before the question. SettingsForInstall waits briefly for a
 * preparation still running, then builds the installer's settings. The destructor stops the
 * preparation and joins the workers.
 */
#include "frontend/shared/updateservice.h"

#include <cstdlib>
#include <optional>

#include "core/catalogue.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "engine/login/actions.h"
#include "engine/update/packagesignature.h"

namespace tarvox {

namespace {

// Looks the text up in the catalogue under the "TarvoxAssist" context.
std::string Text(const char* text) { return CatalogText("TarvoxAssist", text); }

// The locale's language id for the LANGUAGE section; without a locale the
// UI language's own.
int SystemLanguageId() {
  // A nonzero id from the environment wins. Zero means no locale was found, so the UI language
  // picks the id, and English falls through to the last return.
  if (const int id = LanguageIdFromEnvironment(); id != 0) return id;
  switch (GetUiLanguage()) {
    case UiLanguage::SimplifiedChinese:
      return 2052;
    case UiLanguage::TraditionalChinese:
      return 1028;
    case UiLanguage::English:
      break;
  }
  return 1033;
}

}  // namespace

// Only SayInstalled and SayRunning have a text; None and Ask give an empty string.
std::string UpdateOfferText(UpdateOffer offer) {
  switch (offer) {
    case UpdateOffer::SayInstalled:
      return Text("已安装，请重启客户端");
    case UpdateOffer::SayRunning:
      return Text("正在升级，请等待升级完成。");
    case UpdateOffer::None:
    case UpdateOffer::Ask:
      break;
  }
  return {};
}

std::string UpdateCheckRunningMessage() { return Text("正在检查更新，请稍候..."); }

// Every code is logged on arrival. Only Fail and Newest fill the box, and only Fail sets the
// warning icon. End is logged and leaves the box empty. Any other code comes back with known set
// to false.
AboutCheckReaction AboutBoxCheckMessage(uint32_t code) {
  WriteLog(0, kLogInfo, "OnUserMessage:recv msg %u", code - 1024);
  AboutCheckReaction r;
  r.known = true;
  switch (code) {
    case MSG_VERSION_CHECK_FAIL:
      WriteLog(0, kLogInfo, "AboutDlg::OnMessageVersionCheckFail");
      r.box = LoadStringById(StringId::VersionCheckFailed);
      r.warning = true;
      break;
    case MSG_VERSION_CHECK_NEWEST:
      WriteLog(0, kLogInfo, "AboutDlg::OnMessageVersionCheckNewest");
      r.box = LoadStringById(StringId::VersionNewest);
      break;
    case MSG_VERSION_CHECK_END:
      WriteLog(0, kLogInfo, "AboutDlg::OnMessageVersionCheckEnd");
      break;
    default:
      WriteLog(0, kLogInfo, "OnUserMessage: recv invalid msg %u", code - 1024);
      r.known = false;
      break;
  }
  return r;
}

// Each verdict leads to one reaction. Fail and Newest become messages. Update runs the prompt,
// then sends END only when endAfterPrompt is set. Nothing calls neither callback.
void DeliverVersionDecision(const VersionDecision& d, bool endAfterPrompt,
                            const std::function<void(uint32_t code)>& message,
                            const std::function<void()>& prompt) {
  switch (d.verdict) {
    case VersionVerdict::Fail:
      message(MSG_VERSION_CHECK_FAIL);
      break;
    case VersionVerdict::Newest:
      message(MSG_VERSION_CHECK_NEWEST);
      break;
    case VersionVerdict::Update:
      prompt();
      if (endAfterPrompt) message(MSG_VERSION_CHECK_END);
      break;
    case VersionVerdict::Nothing:
      break;
  }
}

UpdateChecks::UpdateChecks(UpdateServiceSettings settings) : m_settings(std::move(settings)) {}

// The background preparation is asked to stop before the check workers are joined, and it is
// destroyed only after both.
UpdateChecks::~UpdateChecks() {
  if (m_background) m_background->Stop();
  WaitForChecks();
  m_background.reset();
}

// The list is swapped out under the lock and joined outside it. Threads added after the swap stay
// in m_workers until a later call.
void UpdateChecks::WaitForChecks() {
  std::vector<std::thread> workers;
  {
    std::scoped_lock lock(m_mutex);
    workers.swap(m_workers);
  }
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
}

// Installing depends only on whether the deploy settings hold a usable update public key. The same
// test decides in StartCheck whether a manifest is fetched.
bool UpdateChecks::CanInstall() const { return IsUsablePublicKey(m_settings.deploy.updatePublicKey); }

InstallerSettings UpdateChecks::MakeInstallerSettings() const {
  InstallerSettings s;
  ApplySiteUpdateSettings(m_settings.deploy, m_settings.programFolder, m_settings.programPath, s);
  s.configPath = UpdateConfigPath();
  s.programDir = m_settings.dataDir;
  s.executableName = m_settings.executableName;
  // APPIMAGE is taken only when it is set and absolute, starting with '/'. An empty or relative
  // value leaves appImagePath unset.
  if (const char* appImage = std::getenv("APPIMAGE"); appImage != nullptr && *appImage == '/')
    s.appImagePath = appImage;
  s.folders = CurrentSpecialFolders();
  s.languageId = SystemLanguageId();
  // dataDir already ends in its separator, so the file name is appended directly.
  s.historyPath = m_settings.dataDir + "UpdateHistory.ini";
  s.launch = m_settings.launch;
  return s;
}

bool UpdateChecks::StartCheck(UiPoster post,
                              std::function<void(const VersionDecision&)> onDecision) {
  // Without an engine or an HTTP transport nothing can be checked, and the guard is left
  // untouched.
  if (m_settings.process == nullptr || m_settings.http == nullptr) return false;
  if (!UpdateGuard::TryBeginCheck()) {
    WriteLog(0, kLogInfo, "CheckVersion: a check is already running.");
    return false;
  }
  // Finished workers are joined here, so the list never grows.
  WaitForChecks();
  std::scoped_lock lock(m_mutex);
  // The worker captures this and reads m_settings; the destructor joins it before the settings are
  // destroyed.
  m_workers.emplace_back([this, post = std::move(post), onDecision = std::move(onDecision)] {
    VersionDecision d = CheckVersion(*m_settings.process, UpdateConfigPath());
    if (d.verdict == VersionVerdict::Update) {
      // Only the site's signed manifest can make an update mandatory.
      bool mandatory = false;
      if (CanInstall()) {
        std::string why;
        const std::optional<UpdateManifest> m = FetchVerifiedManifest(
            d.update, m_settings.deploy.updatePublicKey, m_settings.deploy.caFile, &why);
        if (m) {
          mandatory = m->mandatory;
        } else {
          WriteLog(0, kLogWarn, "CheckVersion: the manifest of %s is not usable: %s.",
                   d.update.version.c_str(), why.c_str());
        }
      }
      if (d.update.mandatory && !mandatory)
        WriteLog(0, kLogWarn, "CheckVersion: isMust ignored: no verified manifest makes %s "
                 "mandatory.", d.update.version.c_str());
      // Example: the server sets isMust but there is no key, or no manifest verifies, so mandatory
      // becomes false and a warning is logged. A verified manifest marked mandatory gives true
      // even when the server's flag was false.
      d.update.mandatory = mandatory;
    }
    // EndCheck comes before the post, so a new check may begin as soon as this decision is on its
    // way, even before the UI thread has run it.
    UpdateGuard::EndCheck();
    // d is copied into the task. If the poster drops the task, onDecision never runs.
    post([onDecision, d] { onDecision(d); });
  });
  return true;
}

// The order of the tests matters. A version installed this run, or a running install, is mentioned
// only to a user who asked. After that, unasked checks skip versions already offered. Foreground
// checks ask, and background checks prepare only under a signing key.
UpdateOffer UpdateChecks::Plan(const VersionDecision& d, bool background, bool userAsked,
                               UiPoster post, std::function<void()> askLater) {
  if (d.verdict != VersionVerdict::Update) return UpdateOffer::None;
  const std::string& version = d.update.version;
  if (UpdateGuard::InstalledThisRun(version)) {
    WriteLog(0, kLogInfo, "CheckVersion: version %s is installed already; it runs after a restart.",
             version.c_str());
    return userAsked ? UpdateOffer::SayInstalled : UpdateOffer::None;
  }
  if (UpdateGuard::InstallRunning()) {
    WriteLog(0, kLogInfo, "CheckVersion: an update is running already.");
    return userAsked ? UpdateOffer::SayRunning : UpdateOffer::None;
  }
  // Checks nobody asked for offer a version once per run, never again.
  if (!userAsked && UpdateGuard::OfferedThisRun(version)) {
    WriteLog(0, kLogInfo, "CheckVersion: version %s was offered already.", version.c_str());
    return UpdateOffer::None;
  }
  // A foreground check asks without looking at the signing key.
  if (!background) return UpdateOffer::Ask;
  if (!CanInstall()) {
    WriteLog(0, kLogWarn,
             "CheckVersion: version %s is out; no signing key, so it is only announced.",
             version.c_str());
    return UpdateOffer::None;
  }
  // Downloaded and verified without a question; then the user decides.
  // Nothing privileged starts without the user.
  m_background.reset();
  InstallerSettings settings = MakeInstallerSettings();
  settings.handOver = false;
  m_background = std::make_unique<CUpdateThread>(
      std::move(settings), [post = std::move(post), askLater = std::move(askLater),
                            version](const UpdateReport& r) {
        // Only a successful end leads to the question: MSG_UPDATE_END with first equal to 1.
        // Progress reports and failures are ignored.
        if (r.code != MSG_UPDATE_END || r.first != 1) return;
        post([askLater, version] {
          // The check is repeated on the UI thread. If MarkAsked has recorded this version in the
          // meantime, the question is not asked again.
          if (!UpdateGuard::OfferedThisRun(version)) askLater();
        });
      });
  m_background->Start();
  return UpdateOffer::None;
}

void UpdateChecks::MarkAsked(const VersionDecision& d) { UpdateGuard::MarkOffered(d.update.version); }

InstallerSettings UpdateChecks::SettingsForInstall() {
  // Waits at most 5 seconds for the preparation; the settings are built either way.
  if (m_background) m_background->WaitFor(std::chrono::seconds(5));
  return MakeInstallerSettings();
}

}  // namespace tarvox
