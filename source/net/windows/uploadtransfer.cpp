// The upload's transfer on WinHTTP in asynchronous mode, driven from the
// caller's own thread (net/windows/winhttpevents.h): the body goes out one
// block per WinHttpWriteData, and a stop ends even a wait for an answer.

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <memory>

#include "core/windows/widetext.h"
#include "net/uploadtransfer.h"
#include "net/windows/tlspin.h"
#include "net/windows/winhttpevents.h"

namespace tarvox {

using detail::WinHttpEvents;

namespace {

// Size of the events buffer and the most handed to one WinHttpWriteData.
constexpr size_t kWriteBlock = 16384;

}  // namespace

// Runs one POST from start to answer. It checks the CA file, opens the session, connection and
// request, announces the full length, writes the body block by block as WinHTTP reports each step
// done, and stops at the status line. The stop flag of `body` is read between steps and at least
// every 100 ms of waiting.
UploadOutcome RunUpload(const UploadRequest& request, UploadBody& body) {
  UploadOutcome out;
  // Records how the upload ended and returns a copy of `out`. An error of 0 leaves errorText
  // untouched; any other error becomes "WinHTTP error N".
  auto end = [&out](UploadEnd e, DWORD error = 0) {
    out.end = e;
    out.error = static_cast<int>(error);
    if (error != 0) out.errorText = "WinHTTP error " + std::to_string(error);
    return out;
  };
  std::shared_ptr<detail::PinnedRoots> pinned;
  if (!request.caFile.empty()) {
    pinned = detail::LoadPinnedRoots(request.caFile);
    // An unreadable CA file, or one that holds no certificates, ends the upload before any
    // connection is made.
    if (!pinned) return end(UploadEnd::NotSent, ERROR_WINHTTP_SECURE_FAILURE);
  }
  // No proxy: the body goes to the named server only.
  detail::WinHttpHandle session(WinHttpOpen(Widen(request.userAgent).c_str(),
                                            WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session.h) return end(UploadEnd::NoFacility, GetLastError());
  // One time-out covers resolving, connecting, sending and receiving, and it is also the stall
  // limit of the wait loop below: 30 seconds gives 30000 ms.
  const int timeoutMs = static_cast<int>(request.timeoutSeconds * 1000);
  WinHttpSetTimeouts(session.h, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
  // The callback is set on the session, so the request opened from it reports to OnWinHttpEvent.
  // The session and the connection carry no context value, so their events are dropped there.
  if (WinHttpSetStatusCallback(session.h, &detail::OnWinHttpEvent,
                               WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return end(UploadEnd::NoFacility, GetLastError());
  }
  if (body.stopped()) return end(UploadEnd::Stopped);

  body.step(UploadStep::Connect);
  detail::UrlParts url;
  int urlError = 0;
  if (detail::SplitUrl(request.url, &url, &urlError) != nullptr)
    return end(UploadEnd::NoConnection, static_cast<DWORD>(urlError));
  detail::WinHttpHandle connect(WinHttpConnect(session.h, url.host.c_str(), url.port, 0));
  if (!connect.h) return end(UploadEnd::NoConnection, GetLastError());
  if (body.stopped()) return end(UploadEnd::Stopped);

  body.step(UploadStep::OpenRequest);
  HINTERNET req = WinHttpOpenRequest(connect.h, L"POST", url.pathAndQuery.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     url.https ? WINHTTP_FLAG_SECURE : 0);
  if (!req) return end(UploadEnd::NoRequest, GetLastError());
  // Attached before any asynchronous call, so the first event already finds a registered events
  // object; the same pointer goes to WinHttpSendRequest as its context.
  WinHttpEvents* events = detail::AttachWinHttpEvents(req, kWriteBlock);
  const auto context = reinterpret_cast<DWORD_PTR>(events);
  // A redirect is an answer: the dump goes nowhere else.
  DWORD disabled =
      WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  DWORD receiveMs = static_cast<DWORD>(timeoutMs);
  WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs, sizeof receiveMs);
  // The site's own authority is checked below, before a byte of the body.
  if (pinned) detail::WaiveUnknownAuthority(req);
  // From here on every exit must go through finish. It closes the request and leaves freeing
  // `events` to whichever comes last: this close or WinHTTP's closing event.
  auto finish = [&](UploadEnd e, DWORD error = 0) {
    detail::CloseWithWinHttpEvents(req, events);
    return end(e, error);
  };
  if (body.stopped()) return finish(UploadEnd::Stopped);

  body.step(UploadStep::Send);
  const std::wstring headers = Widen("Content-Type: " + request.contentType + "\r\n");
  // The total length travels as a DWORD, so a body above 4 GiB minus one byte is refused before
  // anything is sent.
  if (request.length > 0xFFFFFFFFull) return finish(UploadEnd::NotSent, ERROR_INVALID_PARAMETER);
  // Only the headers and the announced length go out here. The body follows through
  // WinHttpWriteData once SENDREQUEST_COMPLETE is taken.
  if (!WinHttpSendRequest(req, headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA,
                          0, static_cast<DWORD>(request.length), context)) {
    return finish(UploadEnd::NotSent, GetLastError());
  }
  uint64_t sent = 0;
  bool allSent = false;
  // Hands the next block to WinHTTP, or, once all is sent, asks for the answer.
  auto sendMore = [&]() -> bool {
    // Each call starts one asynchronous operation, whose completion comes back as an event, so one
    // block at a time is in flight. With a length of 40000 the writes are 16384, 16384 and 7232
    // bytes, and then the receive starts.
    const size_t n = sent < request.length ? body.next(events->buffer.data(), kWriteBlock) : 0;
    if (n == 0) {
      // The body ran out before the announced length; the error set here is what the check after
      // the switch reads.
      if (sent != request.length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      // Set before asking for the answer, so any failure from now on counts as NoAnswer rather
      // than NotSent.
      allSent = true;
      body.allSent();
      return WinHttpReceiveResponse(req, nullptr) != FALSE;
    }
    sent += n;
    return WinHttpWriteData(req, events->buffer.data(), static_cast<DWORD>(n), nullptr) != FALSE;
  };
  auto lastEvent = std::chrono::steady_clock::now();
  for (;;) {
    // The 100 ms wait bounds how long a stop goes unseen, even while the server is silent.
    const WinHttpEvents::Event e = events->Take(std::chrono::milliseconds(100));
    if (body.stopped()) return finish(UploadEnd::Stopped);
    const auto now = std::chrono::steady_clock::now();
    if (e.status == 0) {
      // Nothing for as long as the time-out: the server has stalled.
      if (now - lastEvent > std::chrono::milliseconds(timeoutMs))
        return finish(allSent ? UploadEnd::NoAnswer : UploadEnd::NotSent, ERROR_WINHTTP_TIMEOUT);
      continue;
    }
    lastEvent = now;
    bool ok = true;
    switch (e.status) {
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        return finish(allSent ? UploadEnd::NoAnswer : UploadEnd::NotSent, e.value);
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        // The handshake is done: the body goes only to a server the site's
        // authority vouches for.
        if (pinned && !detail::ChainIsPinned(req, *pinned, url.host))
          return finish(UploadEnd::NotSent, ERROR_WINHTTP_SECURE_INVALID_CA);
        ok = sendMore();
        break;
      case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
        ok = sendMore();
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        // Only the status code is read; the answer's body is left alone.
        out.status = static_cast<int>(status);
        return finish(UploadEnd::Answered);
      }
      default:
        break;
    }
    if (!ok) {
      const DWORD error = GetLastError();
      return finish(allSent ? UploadEnd::NoAnswer : UploadEnd::NotSent, error);
    }
  }
}

}  // namespace tarvox
