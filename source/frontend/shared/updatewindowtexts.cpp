/*
 * Builds the texts of the about box and the update prompt, and keeps the update window's state as
 * installer reports arrive. UpdateProgress::Apply updates counts and bar fractions for each report
 * code. It fills the catalogue rows' %s and %d by plain text replacement, and returns Succeeded or
 * Failed once the installer ends.
 */
#include "frontend/shared/updatewindowtexts.h"

#include <algorithm>

#include "core/catalogue.h"
#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "core/encoding.h"

namespace tarvox {

namespace {

std::string Text(const char* text) { return CatalogText("TarvoxAssist", text); }

// The row's %s is the file name; names come from UpdateConfig.ini and are
// inserted as text, never read as a format.
std::string RowWith(UpdateTextRow row, const std::string& name) {
  std::string text = UpdateText(row);
  // Only the first %s is replaced; a row without one comes back unchanged.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

// current fills the first %d and count fills the next one. Example: 3 and 5 turn a row with two %d
// into "… 3 … 5". A missing %d is skipped.
std::string TotalRow(uint32_t current, uint32_t count) {
  std::string text = UpdateText(UpdateTextRow::Total);
  for (const uint32_t n : {current, count}) {
    if (const size_t at = text.find("%d"); at != std::string::npos) {
      text.replace(at, 2, std::to_string(n));
    }
  }
  return text;
}

// A whole of zero gives 0 instead of a division by zero.
double Fraction(double part, double whole) { return whole > 0 ? part / whole : 0.0; }

}  // namespace

std::string AboutText(const DeploySettings& deploy, const std::string& suggestedPhone) {
  std::string text =
      LoadStringById(StringId::WindowTitle) + Text("软件，版本：") + kClientVersion;
  text += "\n" + deploy.makerLine;
  text += "\n" + Text("项目通过建设学校WiFi网络，为此类场所人群提供安全流畅的网络接入服务。");
  text += "\n\n" + Text("联系电话: ") +
          (suggestedPhone.empty() ? deploy.operatorNumber : suggestedPhone);
  return text;
}

std::string UpdatePromptText(const UpdateDescription& d) {
  std::string text = Text("新版本:") + d.version + Text(",更新内容：") + "\n" + d.content;
  // A mandatory update shows no question line.
  if (!d.mandatory) text += "\n\n" + Text("是否立即升级？");
  return text;
}

UpdateProgress::UpdateProgress() : status(UpdateText(UpdateTextRow::Ready)) {}

UpdateProgress::Step UpdateProgress::Apply(const UpdateReport& r) {
  const auto refreshTotal = [this] {
    // Nothing is shown until the file count is known. The shown number is the file being worked
    // on, capped at the count: with 2 of 5 done it shows 3, and with 5 of 5 done it shows 5.
    if (fileCount == 0) return;
    total = TotalRow(std::min(filesDone + 1, fileCount), fileCount);
  };
  switch (r.code) {
    case MSG_UPDATE_TOTAL:
      fileCount = r.first;
      byteCount = r.second;
      fileFraction = totalFraction = 0;
      refreshTotal();
      break;
    case MSG_UPDATE_FILES_DONE:
      filesDone = r.first;
      bytesDone = r.second;
      fileFraction = 0;
      totalFraction = Fraction(bytesDone, byteCount);
      refreshTotal();
      break;
    case MSG_UPDATE_FILE_PROGRESS:
      fileFraction = Fraction(r.second, r.first);
      // Example: byteCount 1000, bytesDone 400 and 100 bytes of the current file give 0.5.
      totalFraction = Fraction(static_cast<double>(bytesDone) + r.second, byteCount);
      refreshTotal();
      break;
    case MSG_UPDATE_DOWNLOADING:
      // Without a file name, the bare English row is shown.
      status = r.name.empty() ? "Downloading file :" : RowWith(UpdateTextRow::Downloading, r.name);
      break;
    case MSG_UPDATE_DOWNLOAD_FAIL:
      status = RowWith(UpdateTextRow::DownloadFail, r.name);
      break;
    case MSG_UPDATE_VERIFY_FAIL:
      status = RowWith(UpdateTextRow::VerifyFail, r.name);
      break;
    case MSG_UPDATE_INSTALL_FAIL:
      status = RowWith(UpdateTextRow::UpdateFail, r.name);
      break;
    case MSG_UPDATE_END:
      // first equal to 1 marks success. Any other value is a failure and also clears the file row.
      if (r.first == 1) {
        status = UpdateText(UpdateTextRow::Finished);
        return Step::Succeeded;
      }
      total.clear();
      return Step::Failed;
    default:
      break;
  }
  return Step::Running;
}

}  // namespace tarvox
