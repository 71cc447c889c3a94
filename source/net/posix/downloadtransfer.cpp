// The download's transfer on libcurl.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/downloadtransfer.h"
#include "net/posix/curlapi.h"

namespace tarvox::detail {

namespace {

// Receive buffer size, in bytes, asked of libcurl through CURLOPT_BUFFERSIZE.
constexpr long kReadBlock = 32768;

struct CurlEasyFree {
  void operator()(CURL* e) const { Curl().easy_cleanup(e); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

// State shared by OnData and OnTick for one easy_perform, passed to both as their user pointer; it
// lives on RunDownload's stack. stopped marks an end asked for by the sink, which is reported as
// Stopped rather than as a failure, and total counts the bytes the sink accepted.
struct Run {
  DownloadSink* sink = nullptr;
  CURL* easy = nullptr;
  const std::function<void(uint32_t)>* lengthKnown = nullptr;
  bool lengthTold = false;
  bool stopped = false;
  uint64_t total = 0;
};

// The reply's Content-Length, or 0 when it gives none.
uint32_t ContentLength(CURL* easy) {
  // An unknown length (-1) and one beyond 32 bits both give 0, e.g. a 5 GB reply reports 0 and not
  // a wrapped value.
  curl_off_t length = -1;
  if (Curl().easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0 || length > 0xFFFFFFFFLL)
    return 0;
  return static_cast<uint32_t>(length);
}

// Calls lengthKnown once per run: from the first OnData, or after easy_perform when no data came,
// so an empty or failed reply still reports a length.
void TellLength(Run& r) {
  if (r.lengthTold) return;
  r.lengthTold = true;
  (*r.lengthKnown)(ContentLength(r.easy));
}

// Returning 0 instead of n makes libcurl end the transfer with a write error; stopped lets
// RunDownload report that as Stopped.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Run*>(user);
  const size_t n = size * count;
  TellLength(r);
  if (!r.sink->onData(data, n)) {
    r.stopped = true;
    return 0;
  }
  r.total += n;
  return n;
}

// Progress callback, turned on by CURLOPT_NOPROGRESS 0; libcurl calls it regularly even while no
// data arrives, so a cancel also ends a stalled transfer, and a nonzero return aborts it.
int OnTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& r = *static_cast<Run*>(user);
  if (r.sink->cancelled()) {
    r.stopped = true;
    return 1;
  }
  return 0;
}

}  // namespace

// True when any of these variables is set and not empty; RunDownload sets no proxy option, so
// libcurl is left to take its proxy from the environment.
bool DownloadUsesProxy() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

// Whole seconds since boot name the agent, e.g. 3725 s of uptime gives Agent3725.
std::string DownloadAgentName() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return "Agent" + std::to_string(static_cast<long>(ts.tv_sec));
}

// On POSIX, rename replaces an existing destination in one step; false on any failure.
bool ReplaceWithFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

TransferOutcome RunDownload(const std::string& url, const DownloadOptions& options,
                            DownloadSink& sink, const std::function<void(uint32_t)>& lengthKnown) {
  TransferOutcome out;
  std::unique_ptr<CURL, CurlEasyFree> easy(LoadCurl() ? Curl().easy_init() : nullptr);
  if (!easy) {
    out.end = TransferEnd::NoFacility;
    return out;
  }
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const char* h : {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"}) {
    // Appending returns the list's head, which is the old one once there is one.
    curl_slist* head = Curl().slist_append(headers.get(), h);
    if (head == nullptr) {
      out.end = TransferEnd::NoFacility;
      return out;
    }
    // headers owns the list from the first header on, so an early return also frees what was
    // already built.
    if (!headers) headers.reset(head);
  }
  Run r;
  r.sink = &sink;
  r.easy = easy.get();
  r.lengthKnown = &lengthKnown;
  const std::string agent = DownloadAgentName();
  CURL* e = easy.get();
  Curl().easy_setopt(e, CURLOPT_URL, url.c_str());
  Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  Curl().easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  Curl().easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  // Statuses of 400 and above end with CURLE_HTTP_RETURNED_ERROR, which is sorted below as
  // OpenFailed with the status as its code.
  Curl().easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // A stalled server ends the transfer; a slow but moving one may take its time.
  Curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 30L);
  Curl().easy_setopt(e, CURLOPT_BUFFERSIZE, kReadBlock);
  Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnData);
  Curl().easy_setopt(e, CURLOPT_WRITEDATA, &r);
  Curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnTick);
  Curl().easy_setopt(e, CURLOPT_XFERINFODATA, &r);
  // 0 means no limit; a reply over the limit ends with an error not in the list below, so it
  // counts as ReadFailed.
  if (options.maxBytes != 0)
    Curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  if (!options.caFile.empty()) Curl().easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());

  const CURLcode rc = Curl().easy_perform(e);
  long status = 0;
  Curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  TellLength(r);
  if (rc == CURLE_OK) return out;
  if (r.stopped) {
    out.end = TransferEnd::Stopped;
    out.code = static_cast<int>(rc);
    return out;
  }
  // Failures before any content, and a timeout before any byte was taken, count as OpenFailed;
  // anything else, such as a connection lost in the middle of the body, is ReadFailed.
  const bool openFailed =
      rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
      rc == CURLE_HTTP_RETURNED_ERROR || rc == CURLE_UNSUPPORTED_PROTOCOL ||
      rc == CURLE_URL_MALFORMAT || (rc == CURLE_OPERATION_TIMEDOUT && r.total == 0) ||
      rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR;
  out.end = openFailed ? TransferEnd::OpenFailed : TransferEnd::ReadFailed;
  // For OpenFailed the HTTP status wins when there was one, e.g. a 404 gives code 404; a name
  // lookup failure has status 0 and gives the curl code.
  out.code = openFailed && status != 0 ? static_cast<int>(status) : static_cast<int>(rc);
  return out;
}

}  // namespace tarvox::detail
