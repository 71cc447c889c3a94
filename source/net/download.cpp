/*
 * Fetches one http(s) URL into a file or a string through detail::RunDownload and maps its outcome
 * to a DownloadResult. A Transfer on Fetch's stack holds the per-transfer state; the sink lambdas
 * and the length callback reach it by reference while RunDownload runs, and OnData checks the
 * cancel flag and maxBytes, stores each block, reports progress and throttles. Only a complete,
 * flushed transfer is renamed from "<path>.part" to `path`.
 */
#include "net/download.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/log.h"
#include "core/privatefile.h"
#include "core/systemfiles.h"
#include "net/downloadtransfer.h"

namespace tarvox {

namespace {

using Clock = std::chrono::steady_clock;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Transfer {
  const DownloadOptions* options = nullptr;
  std::FILE* file = nullptr;
  std::string* memory = nullptr;  // in place of the file
  uint32_t length = 0;            // Content-Length, 0 when unknown
  uint64_t total = 0;
  bool writeFailed = false;
  bool tooLarge = false;
  bool cancelled = false;
  Clock::time_point lastReport{};
  bool reportedEnd = false;
  Clock::time_point windowStart = Clock::now();
};

bool Cancelled(const Transfer& t) {
  return t.options->cancel != nullptr && t.options->cancel->load();
}

// `force` skips the interval. The final count goes out once: with length 1000, the block that
// brings total to 1000 reports whatever the interval, and the forced call after completion returns
// early because reportedEnd is set.
void Report(Transfer& t, bool force) {
  const DownloadOptions& o = *t.options;
  if (!o.progress) return;
  const uint32_t length = t.length;
  if (length == 0 && !force) return;
  const auto now = Clock::now();
  const bool atEnd = length != 0 && t.total == length;
  if (atEnd && t.reportedEnd) return;
  if (!atEnd && !force && now - t.lastReport < o.reportEvery) return;
  t.lastReport = now;
  t.reportedEnd = atEnd;
  o.progress(length, static_cast<uint32_t>(t.total));
  if (o.pauseAfterReport.count() > 0) std::this_thread::sleep_for(o.pauseAfterReport);
}

bool OnData(Transfer& t, const char* data, size_t n) {
  if (Cancelled(t)) {
    t.cancelled = true;
    return false;
  }
  // Checked before writing, so nothing of an oversized block is stored: maxBytes 1000, total 900
  // and a block of 200 stop the transfer with total still 900.
  if (t.options->maxBytes != 0 && t.total + n > t.options->maxBytes) {
    t.tooLarge = true;
    return false;
  }
  if (t.memory != nullptr) {
    t.memory->append(data, n);
  } else if (std::fwrite(data, 1, n, t.file) != n) {
    t.writeFailed = true;
    return false;
  }
  t.total += n;
  Report(t, false);
  // Half of the time asleep: the download leaves the line to the user.
  const auto window = t.options->throttleWindow;
  if (window.count() > 0) {
    const auto spent = Clock::now() - t.windowStart;
    // The pause equals the time spent, which can exceed the window: with a window of 50 ms, a
    // block arriving after 70 ms sleeps 70 ms.
    if (spent > window) {
      std::this_thread::sleep_for(spent);
      t.windowStart = Clock::now();
    }
  }
  return true;
}

// One transfer into the file `path` (through "<path>.part") or into `memory`.
int Fetch(const std::string& url, const std::string& path, std::string* memory,
          const DownloadOptions& options) {
  // Cleared first, so the caller reads true only when this run was cancelled.
  if (options.cancelled != nullptr) *options.cancelled = false;
  WriteLog(0, kLogError,
           detail::DownloadUsesProxy() ? "InternetGetURL() open connection proxy"
                                       : "InternetGetURL() open connection no proxy");

  const std::string temp = memory != nullptr ? std::string() : path + ".part";
  std::unique_ptr<std::FILE, FileClose> file;
  if (memory == nullptr) {
    // Our own file, never one planted under the name.
    FileProblem problem = FileProblem::None;
    UniqueFd fd = OpenPrivateFile(temp, O_WRONLY | O_CREAT | O_TRUNC, &problem);
    if (fd) file.reset(::fdopen(fd.get(), "wb"));
    if (!file) {
      WriteLog(0, kLogError, "InternetGetURL() open file to write fail,%d", errno);
      return kDownloadFileFail;
    }
    // fdopen now owns the descriptor; released only here, so on an fdopen failure it stays with
    // fd.
    fd.release();
  } else {
    memory->clear();
  }

  Transfer t;
  t.options = &options;
  t.file = file.get();
  t.memory = memory;
  detail::DownloadSink sink;
  sink.onData = [&t](const char* data, size_t n) { return OnData(t, data, n); };
  // Polled by the facility also while no data comes, and latches t.cancelled so Fetch sees the
  // cancel afterwards.
  sink.cancelled = [&t] {
    if (Cancelled(t)) t.cancelled = true;
    return t.cancelled;
  };
  const detail::TransferOutcome out =
      detail::RunDownload(url, options, sink, [&t](uint32_t length) { t.length = length; });
  // fflush catches buffered write errors; the file is closed before any rename or removal.
  const bool flushed = !file || std::fflush(file.get()) == 0;
  file.reset();

  if (out.end == detail::TransferEnd::NoFacility) {
    WriteLog(0, kLogError, "InternetGetURL() open Internet fail");
    if (memory == nullptr) sys::RemoveFile(temp);
    return kDownloadNoInternet;
  }
  // A cancel counts as done, with *options.cancelled set and the temporary file removed; in memory
  // mode the bytes received so far stay in `memory`.
  if (t.cancelled) {
    if (memory == nullptr) sys::RemoveFile(temp);
    if (options.cancelled != nullptr) *options.cancelled = true;
    return kDownloadDone;
  }
  int result = kDownloadDone;
  if (out.end == detail::TransferEnd::Complete && flushed) {
    Report(t, true);
    if (memory == nullptr && !detail::ReplaceWithFile(temp, path)) {
      WriteLog(0, kLogError, "InternetGetURL() open file to write fail,%d", errno);
      result = kDownloadFileFail;
    }
  } else if (t.writeFailed || !flushed) {
    WriteLog(0, kLogError, "InternetGetURL() open file to write fail,%d", errno);
    result = kDownloadFileFail;
  } else if (out.end == detail::TransferEnd::OpenFailed) {
    WriteLog(0, kLogError, "InternetGetURL() open url fail,%d", out.code);
    WriteLog(0, kLogError, "InternetGetURL() url %s", url.c_str());
    result = kDownloadOpenUrlFail;
  } else {
    // A short transfer, a reset or a file larger than announced or allowed.
    WriteLog(0, kLogError, "InternetGetURL() read file fail");
    WriteLog(0, kLogError, "Error %u :InternetReadFile failed!", static_cast<unsigned>(out.code));
    result = kDownloadReadFail;
  }
  // Any failure removes the temporary file or empties the string, so no partial result is left
  // under the result's name.
  if (result != kDownloadDone && memory == nullptr) sys::RemoveFile(temp);
  if (result != kDownloadDone && memory != nullptr) memory->clear();
  return result;
}

}  // namespace

int InternetGetURL(const std::string& url, const std::string& path,
                   const DownloadOptions& options) {
  return Fetch(url, path, nullptr, options);
}

int InternetGetBytes(const std::string& url, std::string& out, const DownloadOptions& options) {
  return Fetch(url, std::string(), &out, options);
}

}  // namespace tarvox
