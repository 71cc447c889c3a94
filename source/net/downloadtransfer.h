#pragma once

// What the shared download (files, progress, results) asks of each system's
// HTTP facility: one GET, its bytes handed to a sink as they come.

#include <cstdint>
#include <functional>
#include <string>

#include "net/download.h"

namespace tarvox::detail {

// Gets each block; false stops the transfer (a cancel, a file that cannot
// be written, more than maxBytes).
struct DownloadSink {
  std::function<bool(const char* data, size_t size)> onData;
  // Read also while no data comes, so a cancel ends a stalled transfer.
  std::function<bool()> cancelled;
};

enum class TransferEnd {
  Complete,   // every byte of the reply
  Stopped,    // the sink said stop
  NoFacility, // the facility could not be set up
  OpenFailed, // no connection, refused, a TLS failure, an HTTP error status
  ReadFailed, // broke off, ended short, or larger than announced
};

struct TransferOutcome {
  TransferEnd end = TransferEnd::Complete;
  int code = 0;               // HTTP status or the facility's error
  uint32_t contentLength = 0; // 0 when the reply gave none
};

// Logs whether a proxy is used, as the download always has.
bool DownloadUsesProxy();

// One GET of an http(s) URL: no cache, following up to 5 redirects within
// http and https, certificates checked (against options.caFile when given),
// at most options.maxBytes (when set) and 30 s without progress.
// `lengthKnown` is called once the reply's Content-Length is known.
TransferOutcome RunDownload(const std::string& url, const DownloadOptions& options,
                            DownloadSink& sink, const std::function<void(uint32_t)>& lengthKnown);

// The agent: the seconds since the system started, as it always has.
std::string DownloadAgentName();

// Renames the finished temporary file over `to` (replacing it).
bool ReplaceWithFile(const std::string& from, const std::string& to);

}  // namespace tarvox::detail
