#pragma once

// A WinHTTP request in asynchronous mode, driven from the caller's own
// thread: WinHTTP's callback only queues each event, the caller takes them
// one by one and can look at a stop flag between them, so a stop also ends
// a wait for a stalled server at once.

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tarvox::detail {

// The parts of an http or https URL that WinHTTP takes apart.
struct UrlParts {
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

// Nullptr when `url` is an http(s) URL with a host of at most kHostNameMax
// characters, else the step name, with the error in *error.
const char* SplitUrl(const std::string& url, UrlParts* parts, int* error);

// A session or connection handle, closed at the end of its scope.
struct WinHttpHandle {
  HINTERNET h = nullptr;
  WinHttpHandle() = default;
  explicit WinHttpHandle(HINTERNET handle) : h(handle) {}
  WinHttpHandle(const WinHttpHandle&) = delete;
  WinHttpHandle& operator=(const WinHttpHandle&) = delete;
  ~WinHttpHandle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// The events of one request. Kept alive until its request handle's closing
// event, WinHTTP's last word, so a late event never finds it gone; the
// buffer WinHTTP reads into or writes from lives here for the same reason.
struct WinHttpEvents {
  struct Event {
    DWORD status = 0;  // 0: none came
    DWORD value = 0;   // bytes available, read or written; the error
  };

  explicit WinHttpEvents(size_t bufferSize) : buffer(bufferSize) {}
  // The next event, or one of status 0 after `wait` without one.
  Event Take(std::chrono::milliseconds wait);

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Event> queue;
  std::vector<char> buffer;
  bool released = false;  // the caller is done with it
  bool closing = false;   // WinHTTP is done with it
};

// The status callback to install on the session.
void CALLBACK OnWinHttpEvent(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                             DWORD length);

// A new events object, registered and made `request`'s context value.
WinHttpEvents* AttachWinHttpEvents(HINTERNET request, size_t bufferSize);

// Closes `request`; `events` is freed by whichever comes last, this or the
// closing event.
void CloseWithWinHttpEvents(HINTERNET request, WinHttpEvents* events);

}  // namespace tarvox::detail
