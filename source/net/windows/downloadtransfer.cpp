// The download's transfer on WinHTTP in asynchronous mode, driven from the
// caller's own thread (net/windows/winhttpevents.h), so a cancel also ends a
// wait for a stalled server at once.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>

#include "core/windows/widetext.h"
#include "net/downloadtransfer.h"
#include "net/windows/tlspin.h"
#include "net/windows/winhttpevents.h"

namespace tarvox::detail {

namespace {

// Size of the events object's read buffer. Each WinHttpReadData asks for at most this many bytes,
// so 100000 available bytes are read as 32768 at a time, with a fresh query for data between
// reads.
constexpr DWORD kReadBlock = 32768;
// A single limit in milliseconds, used for WinHTTP's resolve, connect, send and receive time-outs,
// for its response wait, and for the loop's own stall check.
constexpr int kTimeoutMs = 30000;
constexpr DWORD kMaxRedirects = 5;

// Separates errors where the server was never properly reached (OpenFailed) from failures during a
// transfer. RunDownload consults it only while no response headers have arrived.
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

// A failed query counts as no proxy. WinHTTP allocates the returned strings for the caller, and
// they are freed here whatever the result.
bool DownloadUsesProxy() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) return false;
  const bool named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy;
  if (info.lpszProxy) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  return named;
}

// Built from whole seconds since system start. For example, 12345678 ms of uptime gives
// "Agent12345".
std::string DownloadAgentName() {
  return "Agent" + std::to_string(static_cast<long>(GetTickCount64() / 1000));
}

// Write-through makes the call return only once the move has been flushed to disk.
bool ReplaceWithFile(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Runs pinning, session, URL cracking, connect, request options and send in order, then pumps
// events on this thread until completion, error, cancel or stall. lengthKnown is called once, when
// headers arrive.
TransferOutcome RunDownload(const std::string& url, const DownloadOptions& options,
                            DownloadSink& sink, const std::function<void(uint32_t)>& lengthKnown) {
  TransferOutcome out;
  // Used for exits before a request handle exists, so unlike finish it has nothing to close.
  auto fail = [&](TransferEnd end, DWORD code) {
    out.end = end;
    out.code = static_cast<int>(code);
    return out;
  };
  std::shared_ptr<PinnedRoots> pinned;
  // An empty caFile leaves the decision to the system's roots. A file that yields no certificate
  // fails the download before any connection is made.
  if (!options.caFile.empty()) {
    pinned = LoadPinnedRoots(options.caFile);
    if (!pinned) return fail(TransferEnd::OpenFailed, ERROR_WINHTTP_SECURE_FAILURE);
  }
  // The system's proxy setting, as the download tools of the system use it.
  WinHttpHandle session(WinHttpOpen(Widen(DownloadAgentName()).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session.h) return fail(TransferEnd::NoFacility, GetLastError());
  WinHttpSetTimeouts(session.h, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
  // The context passed with the request later tells OnWinHttpEvent which events object a
  // notification belongs to.
  if (WinHttpSetStatusCallback(session.h, &OnWinHttpEvent, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK)
    return fail(TransferEnd::NoFacility, GetLastError());

  const std::wstring wide = Widen(url);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  // Lengths of -1 make WinHttpCrackUrl point into wide instead of copying, so host and path are
  // rebuilt from pointer and length.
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

  WinHttpHandle connect(WinHttpConnect(session.h, host.c_str(), c.nPort, 0));
  if (!connect.h) return fail(TransferEnd::OpenFailed, GetLastError());
  HINTERNET request = WinHttpOpenRequest(connect.h, L"GET", path.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         (https ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_REFRESH);
  if (!request) return fail(TransferEnd::OpenFailed, GetLastError());
  // Attached before the send, so every notification has an object to land in. From here on, every
  // exit goes through finish.
  WinHttpEvents* events = AttachWinHttpEvents(request, kReadBlock);
  const auto context = reinterpret_cast<DWORD_PTR>(events);
  DWORD redirects = kMaxRedirects;
  WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                   sizeof redirects);
  DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  DWORD receiveMs = kTimeoutMs;
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs,
                   sizeof receiveMs);
  // With a pinned root, WinHTTP's unknown-authority check is waived here, and ChainIsPinned checks
  // the chain instead once headers arrive.
  if (pinned) WaiveUnknownAuthority(request);

  // Ends the transfer: the request handle is closed and the events object
  // freed by whichever comes last, this or the closing event.
  auto finish = [&](TransferEnd end, int code) {
    out.end = end;
    out.code = code;
    CloseWithWinHttpEvents(request, events);
    return out;
  };

  const wchar_t kHeaders[] = L"Accept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n";
  // A header length of -1 lets WinHTTP measure kHeaders up to its terminating null.
  if (!WinHttpSendRequest(request, kHeaders, static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                          0, context)) {
    const DWORD error = GetLastError();
    return finish(IsOpenFailure(error) ? TransferEnd::OpenFailed : TransferEnd::ReadFailed,
                  static_cast<int>(error));
  }
  bool headers = false;
  bool lengthGiven = false;
  uint64_t length = 0;
  uint64_t total = 0;
  // Any event of any kind resets this, so the stall limit measures silence, not total duration.
  auto lastEvent = std::chrono::steady_clock::now();
  for (;;) {
    // Waits at most 100 ms, so a cancel is noticed within about that long even when the server is
    // silent. A status of 0 means the wait ended empty.
    const WinHttpEvents::Event e = events->Take(std::chrono::milliseconds(100));
    // Checked after every wait, so a cancel wins over an event that was just taken.
    if (sink.cancelled()) return finish(TransferEnd::Stopped, 0);
    const auto now = std::chrono::steady_clock::now();
    if (e.status == 0) {
      // No progress for as long as the time-out: the server has stalled.
      if (now - lastEvent > std::chrono::milliseconds(kTimeoutMs)) {
        // A stall before any body byte counts as failing to open. For example, a server that
        // accepts the connection but never replies.
        return finish(total == 0 ? TransferEnd::OpenFailed : TransferEnd::ReadFailed,
                      ERROR_WINHTTP_TIMEOUT);
      }
      continue;
    }
    lastEvent = now;
    bool ok = true;
    switch (e.status) {
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        return finish(!headers && IsOpenFailure(e.value) ? TransferEnd::OpenFailed
                                                         : TransferEnd::ReadFailed,
                      static_cast<int>(e.value));
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        // Each step starts the next asynchronous call, whose completion returns as a later event.
        // ok is false only when the call itself fails at once.
        ok = WinHttpReceiveResponse(request, nullptr);
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
        headers = true;
        // A pinned authority: the chain (of the last server, after
        // redirects) must lead to it before a byte of the reply is taken.
        if (pinned && !ChainIsPinned(request, *pinned, host))
          return finish(TransferEnd::OpenFailed, ERROR_WINHTTP_SECURE_INVALID_CA);
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        // Any 4xx or 5xx reply ends with the HTTP status itself as the code, not a Windows error.
        // If the query fails, status stays 0 and the download goes on.
        if (status >= 400) return finish(TransferEnd::OpenFailed, static_cast<int>(status));
        wchar_t text[32] = {};
        size = sizeof text;
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                text, &size, WINHTTP_NO_HEADER_INDEX)) {
          // Decimal parse: "1048576" gives 1048576.
          length = std::wcstoull(text, nullptr, 10);
          lengthGiven = true;
        }
        // 0 tells the caller the length is unknown. A declared length above 4294967295 is also
        // reported as 0.
        lengthKnown(lengthGiven && length <= 0xFFFFFFFFull ? static_cast<uint32_t>(length) : 0);
        // A maxBytes of 0 means no limit. With a limit of 1000 and a Content-Length of 5000, the
        // download fails before any body byte is read.
        if (lengthGiven && options.maxBytes != 0 && length > options.maxBytes)
          return finish(TransferEnd::ReadFailed, ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);
        ok = WinHttpQueryDataAvailable(request, nullptr);
        break;
      }
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        // Zero bytes available means the body has ended. With a declared length the counts must
        // match exactly, so 900 of 1000 bytes ends as ReadFailed.
        if (e.value == 0) {
          if (lengthGiven && total != length)
            return finish(TransferEnd::ReadFailed, ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
          return finish(TransferEnd::Complete, 0);
        }
        // Bytes land in the events object's buffer and reach the sink only at READ_COMPLETE.
        ok = WinHttpReadData(request, events->buffer.data(), std::min<DWORD>(e.value, kReadBlock),
                             nullptr);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        if (e.value == 0) {
          if (lengthGiven && total != length)
            return finish(TransferEnd::ReadFailed, ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
          return finish(TransferEnd::Complete, 0);
        }
        // A sink that refuses data ends the transfer as Stopped, the same as a cancel, with code
        // 0.
        if (!sink.onData(events->buffer.data(), e.value)) return finish(TransferEnd::Stopped, 0);
        total += e.value;
        // More bytes than declared fail at once rather than at the end of the body.
        if (lengthGiven && total > length)
          return finish(TransferEnd::ReadFailed, ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
        ok = WinHttpQueryDataAvailable(request, nullptr);
        break;
      default:
        break;
    }
    // The call issued in this round failed synchronously. Before headers, a connection-type error
    // is reported as OpenFailed.
    if (!ok) {
      const DWORD error = GetLastError();
      return finish(!headers && IsOpenFailure(error) ? TransferEnd::OpenFailed
                                                     : TransferEnd::ReadFailed,
                    static_cast<int>(error));
    }
  }
}

}  // namespace tarvox::detail
