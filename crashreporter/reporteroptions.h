#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "upload.h"

namespace tarvox {

// What the reporter's window (Qt on Linux, Win32 on Windows) is given.
struct ReporterOptions {
  std::string dumpPath;
  std::string server;                  // [https://]host[:port] of the crash report server
  std::string caFile;                  // PEM authorities for https; empty: the system's
  std::string dumpFolder;              // the private dump folder the dump must be in
  std::string autoCloseIni;            // preferences file; empty: no auto-close
  std::function<std::time_t()> clock;  // nullptr: the real clock
  long timeoutSeconds = 30;
};

// The window's limits on the user's texts, in narrow-character widths.
inline constexpr int kReportDescriptionLimit = 1014;
inline constexpr int kReportEmailLimit = 250;

// The upload of the options' dump with the user's texts.
inline UploadInputs UploadInputsFor(const ReporterOptions& o, std::string email,
                                    std::string description) {
  UploadInputs in;
  in.dumpPath = o.dumpPath;
  in.email = std::move(email);
  in.description = std::move(description);
  in.server = o.server;
  in.caFile = o.caFile;
  in.dumpFolder = o.dumpFolder;
  in.timeoutSeconds = o.timeoutSeconds;
  return in;
}

inline std::time_t ReporterNow(const ReporterOptions& o) {
  return o.clock ? o.clock() : std::time(nullptr);
}

}  // namespace tarvox
