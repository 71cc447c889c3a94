// The download's transfer on WinHTTP in synchronous mode, on the caller's
// own thread. A watcher closes the request when the cancel flag is set, so a
// cancel also ends a read that waits for a stalled server.

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/windows/widetext.h"
#include "net/downloadtransfer.h"
#include "net/windows/tlspin.h"

namespace tarvox::detail {

namespace {

constexpr DWORD kReadBlock = 32768;
constexpr int kTimeoutMs = 30000;
constexpr DWORD kMaxRedirects = 5;

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// Closes `request` once the sink reports a cancel; stops with the transfer.
class CancelWatch {
 public:
  CancelWatch(DownloadSink& sink, HINTERNET request)
      : m_thread([this, &sink, request] {
          std::unique_lock lock(m_mutex);
          while (!m_done) {
            if (sink.cancelled()) {
              m_closed = true;
              WinHttpCloseHandle(request);
              return;
            }
            m_cv.wait_for(lock, std::chrono::milliseconds(100));
          }
        }) {}
  ~CancelWatch() {
    {
      std::scoped_lock lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  // True when the watcher closed the request (the caller must not).
  bool closed() {
    std::scoped_lock lock(m_mutex);
    return m_closed;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  bool m_closed = false;
  std::thread m_thread;
};

bool IsOpenFailure(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_REDIRECT_FAILED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case 10060:  // Wine's receive time-out
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DownloadUsesProxy() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) return false;
  const bool named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy;
  if (info.lpszProxy) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  return named;
}

std::string DownloadAgentName() {
  return "Agent" + std::to_string(static_cast<long>(GetTickCount64() / 1000));
}

bool ReplaceWithFile(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

TransferOutcome RunDownload(const std::string& url, const DownloadOptions& options,
                            DownloadSink& sink, const std::function<void(uint32_t)>& lengthKnown) {
  TransferOutcome out;
  auto fail = [&](TransferEnd end, DWORD code) {
    out.end = end;
    out.code = static_cast<int>(code);
    return out;
  };
  std::shared_ptr<PinnedRoots> pinned;
  if (!options.caFile.empty()) {
    pinned = LoadPinnedRoots(options.caFile);
    if (!pinned) return fail(TransferEnd::OpenFailed, ERROR_WINHTTP_SECURE_FAILURE);
  }
  // The system's proxy setting, as the download tools of the system use it.
  Handle session(WinHttpOpen(Widen(DownloadAgentName()).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.h) return fail(TransferEnd::NoFacility, GetLastError());
  WinHttpSetTimeouts(session.h, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);

  const std::wstring wide = Widen(url);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (url.find("://") == std::string::npos ||
      !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c) ||
      (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) ||
      c.dwHostNameLength == 0) {
    return fail(TransferEnd::OpenFailed, ERROR_WINHTTP_INVALID_URL);
  }
  const bool https = c.nScheme == INTERNET_SCHEME_HTTPS;
  const std::wstring host(c.lpszHostName, c.dwHostNameLength);
  std::wstring path(c.lpszUrlPath ? c.lpszUrlPath : L"", c.dwUrlPathLength);
  if (c.lpszExtraInfo) path.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Handle connect(WinHttpConnect(session.h, host.c_str(), c.nPort, 0));
  if (!connect.h) return fail(TransferEnd::OpenFailed, GetLastError());
  HINTERNET request = WinHttpOpenRequest(connect.h, L"GET", path.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         (https ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_REFRESH);
  if (!request) return fail(TransferEnd::OpenFailed, GetLastError());
  DWORD redirects = kMaxRedirects;
  WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                   sizeof redirects);
  DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  DWORD receiveMs = kTimeoutMs;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs,
                   sizeof receiveMs);
  if (pinned) {
    DWORD security = 0;
    DWORD size = sizeof security;
    WinHttpQueryOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, &size);
    security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
  }

  DWORD error = 0;
  bool closedByWatch = false;
  {
    CancelWatch watch(sink, request);
    const wchar_t kHeaders[] = L"Accept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n";
    bool ok = WinHttpSendRequest(request, kHeaders, static_cast<DWORD>(-1L),
                                 WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
              WinHttpReceiveResponse(request, nullptr);
    if (!ok) error = GetLastError();
    // A pinned authority: the chain (of the last server, after redirects)
    // must lead to it before a byte of the reply is taken.
    if (ok && pinned && !ChainIsPinned(request, *pinned, host)) {
      ok = false;
      error = ERROR_WINHTTP_SECURE_INVALID_CA;
    }
    DWORD status = 0;
    if (ok) {
      DWORD size = sizeof status;
      WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
      if (status >= 400) {
        out.end = TransferEnd::OpenFailed;
        out.code = static_cast<int>(status);
        ok = false;
      }
    }
    uint64_t length = 0;
    bool lengthGiven = false;
    if (ok) {
      wchar_t text[32] = {};
      DWORD size = sizeof text;
      if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                              text, &size, WINHTTP_NO_HEADER_INDEX)) {
        length = std::wcstoull(text, nullptr, 10);
        lengthGiven = true;
      }
      lengthKnown(lengthGiven && length <= 0xFFFFFFFFull ? static_cast<uint32_t>(length) : 0);
      if (lengthGiven && options.maxBytes != 0 && length > options.maxBytes) {
        out.end = TransferEnd::ReadFailed;
        out.code = ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
        ok = false;
      }
    }
    uint64_t total = 0;
    std::vector<char> buffer(kReadBlock);
    while (ok) {
      DWORD n = 0;
      if (!WinHttpReadData(request, buffer.data(), kReadBlock, &n)) {
        error = GetLastError();
        out.end = TransferEnd::ReadFailed;
        out.code = static_cast<int>(error);
        break;
      }
      if (n == 0) {
        if (lengthGiven && total != length) {
          out.end = TransferEnd::ReadFailed;
          out.code = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        }
        break;
      }
      if (!sink.onData(buffer.data(), n)) {
        out.end = TransferEnd::Stopped;
        break;
      }
      total += n;
      if (lengthGiven && total > length) {
        out.end = TransferEnd::ReadFailed;
        out.code = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        break;
      }
    }
    if (!ok && out.end == TransferEnd::Complete) {
      out.end = sink.cancelled() ? TransferEnd::Stopped
                : IsOpenFailure(error) ? TransferEnd::OpenFailed
                                       : TransferEnd::ReadFailed;
      out.code = static_cast<int>(error);
    }
    closedByWatch = watch.closed();
  }
  if (sink.cancelled()) out.end = TransferEnd::Stopped;
  if (!closedByWatch) WinHttpCloseHandle(request);
  return out;
}

}  // namespace tarvox::detail
