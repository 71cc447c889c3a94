#pragma once

// What the about box and the update window show, free of any window: the
// about text, the update question and the update window's progress, from the
// installer's reports.

#include <cstdint>
#include <string>

#include "core/deploy.h"
#include "engine/update/updateinstaller.h"
#include "engine/update/versioncheck.h"

namespace tarvox {

// The about box's text: name and version, the maker line, the project line
// and the phone number (the last state reply's suggestion, else the site's).
std::string AboutText(const DeploySettings& deploy, const std::string& suggestedPhone);
// The update question: the version and its notes, with "是否立即升级？" unless
// the update is mandatory.
std::string UpdatePromptText(const UpdateDescription& d);

// The update window's state, as the installer's reports move it on.
struct UpdateProgress {
  uint32_t fileCount = 0;
  uint32_t byteCount = 0;
  uint32_t filesDone = 0;
  uint32_t bytesDone = 0;
  double fileFraction = 0;   // the two bars, 0 to 1
  double totalFraction = 0;
  std::string status;  // the status line (UTF-8); starts as the "ready" row
  std::string total;   // "file n of m", empty until the count is known

  enum class Step { Running, Succeeded, Failed };
  // Applies one report; Succeeded or Failed at the installer's end.
  Step Apply(const UpdateReport& r);
  // The bars are drawn once the number of files is known.
  bool showsBars() const { return fileCount != 0; }

  UpdateProgress();
};

}  // namespace tarvox
