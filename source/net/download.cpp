#include "net/download.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "core/log.h"
#include "core/privatefile.h"
#include "net/posix/curlapi.h"

namespace tarvox {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kReadBlock = 32768;

struct CurlEasyFree {
  void operator()(CURL* e) const { Curl().easy_cleanup(e); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Transfer {
  const DownloadOptions* options = nullptr;
  CURL* easy = nullptr;
  std::FILE* file = nullptr;
  std::string* memory = nullptr;  // in place of the file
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

// The reply's Content-Length, or 0 when it gives none.
uint32_t ContentLength(CURL* easy) {
  curl_off_t length = -1;
  if (Curl().easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0 || length > 0xFFFFFFFFLL)
    return 0;
  return static_cast<uint32_t>(length);
}

void Report(Transfer& t, bool force) {
  const DownloadOptions& o = *t.options;
  if (!o.progress) return;
  const uint32_t length = ContentLength(t.easy);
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

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (Cancelled(t)) {
    t.cancelled = true;
    return 0;
  }
  if (t.options->maxBytes != 0 && t.total + n > t.options->maxBytes) {
    t.tooLarge = true;
    return 0;
  }
  if (t.memory != nullptr) {
    t.memory->append(data, n);
  } else if (std::fwrite(data, 1, n, t.file) != n) {
    t.writeFailed = true;
    return 0;
  }
  t.total += n;
  Report(t, false);
  // Half of the time asleep: the download leaves the line to the user.
  const auto window = t.options->throttleWindow;
  if (window.count() > 0) {
    const auto spent = Clock::now() - t.windowStart;
    if (spent > window) {
      std::this_thread::sleep_for(spent);
      t.windowStart = Clock::now();
    }
  }
  return n;
}

// Also called while no data comes, so a cancel ends a stalled transfer too.
int OnTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (Cancelled(t)) {
    t.cancelled = true;
    return 1;
  }
  return 0;
}

// The agent names the seconds since the system started, as it always has.
std::string AgentName() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return "Agent" + std::to_string(static_cast<long>(ts.tv_sec));
}

bool ProxyFromEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

}  // namespace

namespace {

// One transfer into the file `path` (through "<path>.part") or into `memory`.
int Fetch(const std::string& url, const std::string& path, std::string* memory,
          const DownloadOptions& options) {
  if (options.cancelled != nullptr) *options.cancelled = false;
  WriteLog(0, kLogError,
           ProxyFromEnvironment() ? "InternetGetURL() open connection proxy"
                                  : "InternetGetURL() open connection no proxy");
  std::unique_ptr<CURL, CurlEasyFree> easy(LoadCurl() ? Curl().easy_init() : nullptr);
  if (!easy) {
    WriteLog(0, kLogError, "InternetGetURL() open Internet fail");
    return kDownloadNoInternet;
  }
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const char* h : {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"}) {
    // Appending returns the list's head, which is the old one once there is one.
    curl_slist* head = Curl().slist_append(headers.get(), h);
    if (head == nullptr) return kDownloadNoInternet;
    if (!headers) headers.reset(head);
  }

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
    fd.release();
  } else {
    memory->clear();
  }

  Transfer t;
  t.options = &options;
  t.easy = easy.get();
  t.file = file.get();
  t.memory = memory;
  const std::string agent = AgentName();
  CURL* e = easy.get();
  Curl().easy_setopt(e, CURLOPT_URL, url.c_str());
  Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  Curl().easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  Curl().easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  Curl().easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // A stalled server ends the transfer; a slow but moving one may take its time.
  Curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 30L);
  Curl().easy_setopt(e, CURLOPT_BUFFERSIZE, kReadBlock);
  Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnData);
  Curl().easy_setopt(e, CURLOPT_WRITEDATA, &t);
  Curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnTick);
  Curl().easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  if (options.maxBytes != 0)
    Curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  if (!options.caFile.empty()) Curl().easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());

  const CURLcode rc = Curl().easy_perform(e);
  long status = 0;
  Curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  const bool flushed = !file || std::fflush(file.get()) == 0;
  file.reset();

  if (t.cancelled) {
    if (memory == nullptr) std::remove(temp.c_str());
    if (options.cancelled != nullptr) *options.cancelled = true;
    return kDownloadDone;
  }
  int result = kDownloadDone;
  if (rc == CURLE_OK && flushed) {
    Report(t, true);
    if (memory == nullptr && std::rename(temp.c_str(), path.c_str()) != 0) {
      WriteLog(0, kLogError, "InternetGetURL() open file to write fail,%d", errno);
      result = kDownloadFileFail;
    }
  } else if (t.writeFailed || !flushed) {
    WriteLog(0, kLogError, "InternetGetURL() open file to write fail,%d", errno);
    result = kDownloadFileFail;
  } else if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
             rc == CURLE_HTTP_RETURNED_ERROR || rc == CURLE_UNSUPPORTED_PROTOCOL ||
             rc == CURLE_URL_MALFORMAT || (rc == CURLE_OPERATION_TIMEDOUT && t.total == 0) ||
             rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR) {
    WriteLog(0, kLogError, "InternetGetURL() open url fail,%d",
             status != 0 ? static_cast<int>(status) : static_cast<int>(rc));
    WriteLog(0, kLogError, "InternetGetURL() url %s", url.c_str());
    result = kDownloadOpenUrlFail;
  } else {
    // A short transfer, a reset or a file larger than announced.
    WriteLog(0, kLogError, "InternetGetURL() read file fail");
    WriteLog(0, kLogError, "Error %u :InternetReadFile failed!", static_cast<unsigned>(rc));
    result = kDownloadReadFail;
  }
  if (result != kDownloadDone && memory == nullptr) std::remove(temp.c_str());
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
