/*
 * Bridges WinHTTP's asynchronous callbacks to a caller that polls. OnWinHttpEvent turns each
 * wanted notification into a status and a number and queues it on the request's WinHttpEvents, and
 * Take hands them out one by one with a bounded wait. A global registry of live events objects
 * lets the callback ignore contexts it no longer serves. An events object is freed by whichever
 * comes second of CloseWithWinHttpEvents and the handle-closing notification, each reading the
 * other's flag under the object's mutex.
 */
#include "net/windows/winhttpevents.h"

#include <set>

#include "core/windows/widetext.h"
#include "net/asynchttp.h"

namespace tarvox::detail {

namespace {

// Allocated once and never deleted, so static destruction never tears them down.
std::mutex& RegistryMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::set<WinHttpEvents*>& Registry() {
  static auto* r = new std::set<WinHttpEvents*>();
  return *r;
}

}  // namespace

const char* SplitUrl(const std::string& url, UrlParts* parts, int* error) {
  *error = ERROR_WINHTTP_INVALID_URL;
  // A URL without a scheme separator or with an embedded NUL fails before widening, and the error
  // stays ERROR_WINHTTP_INVALID_URL.
  if (url.find("://") == std::string::npos || url.find('\0') != std::string::npos)
    return "WinHttpCrackURL";
  const std::wstring wide = Widen(url);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  // Lengths of -1 make WinHttpCrackUrl point into `wide` instead of copying, so the parts are
  // copied out before `wide` goes away.
  c.dwSchemeLength = static_cast<DWORD>(-1);
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c)) {
    const DWORD e = GetLastError();
    if (e == ERROR_WINHTTP_UNRECOGNIZED_SCHEME) *error = static_cast<int>(e);
    return "WinHttpCrackURL";
  }
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) {
    *error = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    return "WinHttpCrackURL";
  }
  if (c.dwHostNameLength == 0 || c.dwHostNameLength > kHostNameMax) return "WinHttpCrackURL";
  parts->https = c.nScheme == INTERNET_SCHEME_HTTPS;
  parts->host.assign(c.lpszHostName, c.dwHostNameLength);
  parts->port = c.nPort;
  parts->pathAndQuery.assign(c.lpszUrlPath ? c.lpszUrlPath : L"", c.dwUrlPathLength);
  // The extra info is what follows the path, such as "?q=1", and stays part of the request target.
  if (c.lpszExtraInfo) parts->pathAndQuery.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (parts->pathAndQuery.empty()) parts->pathAndQuery = L"/";
  *error = 0;
  return nullptr;
}

WinHttpEvents::Event WinHttpEvents::Take(std::chrono::milliseconds wait) {
  Event e;
  std::unique_lock lock(mutex);
  // The predicate covers spurious wake-ups; after `wait` with nothing queued, the default Event of
  // status 0 is returned.
  cv.wait_for(lock, wait, [&] { return !queue.empty(); });
  if (!queue.empty()) {
    e = queue.front();
    queue.pop_front();
  }
  return e;
}

void CALLBACK OnWinHttpEvent(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                             DWORD length) {
  auto* e = reinterpret_cast<WinHttpEvents*>(context);
  if (e == nullptr) return;
  // The registry lock is held for the whole callback, so a closing notification cannot free the
  // object while another event for it is being queued.
  std::scoped_lock registry(RegistryMutex());
  if (Registry().count(e) == 0) return;
  DWORD value = 0;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
      Registry().erase(e);
      bool free = false;
      {
        std::scoped_lock lock(e->mutex);
        free = e->released;
        e->closing = true;
      }
      if (free) delete e;
      return;
    }
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      value = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      value = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      value = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    // Notifications other than these are not queued at all.
    default:
      return;
  }
  {
    std::scoped_lock lock(e->mutex);
    e->queue.push_back({status, value});
  }
  e->cv.notify_all();
}

WinHttpEvents* AttachWinHttpEvents(HINTERNET request, size_t bufferSize) {
  auto* events = new WinHttpEvents(bufferSize);
  {
    std::scoped_lock registry(RegistryMutex());
    Registry().insert(events);
  }
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(events);
  WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  return events;
}

void CloseWithWinHttpEvents(HINTERNET request, WinHttpEvents* events) {
  WinHttpCloseHandle(request);
  bool closed = false;
  {
    std::scoped_lock lock(events->mutex);
    events->released = true;
    closed = events->closing;
  }
  if (closed) delete events;
}

}  // namespace tarvox::detail
