#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvox {

// Results of one download.
enum DownloadResult : int {
  kDownloadDone = 0,         // complete, or stopped by the cancel flag
  kDownloadOpenUrlFail = 1,  // no connection, a refused address or an HTTP error status
  kDownloadFileFail = 2,     // the local file could not be created
  kDownloadReadFail = 3,     // the transfer broke off or ended short
  kDownloadNoInternet = 4,   // the download machinery could not be set up
};

struct DownloadOptions {
  // Called on the downloading thread with (Content-Length, bytes so far),
  // at most once per reportEvery, and once more when the last byte came.
  // Without a Content-Length nothing is reported.
  std::function<void(uint32_t total, uint32_t soFar)> progress;
  // Read before every block; set from any thread to stop.
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds reportEvery{250};
  // Pause after each report, so the window is never flooded.
  std::chrono::milliseconds pauseAfterReport{100};
  // The speed limit: after every window of this length, a pause as long.
  // Zero switches the limit off.
  std::chrono::milliseconds throttleWindow{50};
  // More bytes than this are refused (0: no bound).
  uint64_t maxBytes = 0;
  // PEM file of certificate authorities for https; empty: the system's.
  std::string caFile;
  // Set true when the cancel flag stopped the transfer.
  bool* cancelled = nullptr;
};

// Downloads one http(s) URL into `path`, always from the server (no cache),
// through the proxy the environment names (http_proxy, https_proxy,
// no_proxy), as download tools do. The bytes go to a temporary file beside
// `path` that is renamed into place only when the transfer is complete, so
// a cancelled or broken download never leaves a file under the final name.
// The temporary file is one of the client's private files (mode 0600, never
// through a link planted under its name).
int InternetGetURL(const std::string& url, const std::string& path, const DownloadOptions& options);

// The same into memory, for small files (set maxBytes).
int InternetGetBytes(const std::string& url, std::string& out, const DownloadOptions& options);

}  // namespace tarvox
