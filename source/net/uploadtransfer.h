#pragma once

// One POST whose body is handed over block by block as it is sent, with a
// stop that also ends a wait for a stalled server: libcurl on Linux,
// WinHTTP on Windows. The crash reporter sends its dump with it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvox {

struct UploadRequest {
  std::string url;  // http:// or https://, nothing else
  std::string contentType;
  std::string userAgent;
  uint64_t length = 0;  // the body's size: exactly what `next` hands over in all
  // PEM file of the authorities an https server is checked against; empty:
  // the system's. Certificate and host-name checks stay on either way.
  std::string caFile;
  long timeoutSeconds = 30;  // connect, and the longest time without progress
};

// Where the transfer has got to, as the caller shows it.
enum class UploadStep { Connect, OpenRequest, Send };

struct UploadBody {
  // Copies the next bytes of the body into `out` (at most `room`); 0 once
  // every byte was handed over.
  std::function<size_t(char* out, size_t room)> next;
  // Read before each step and block, and while waiting: true ends the
  // transfer at once.
  std::function<bool()> stopped;
  std::function<void(UploadStep)> step;
  // After the last byte, before the wait for the answer.
  std::function<void()> allSent;
};

enum class UploadEnd {
  Answered,      // the server answered; see status
  Stopped,       // `stopped` said so
  NoFacility,    // the HTTP facility could not be set up
  NoConnection,  // not an http(s) URL, or no connection object
  NoRequest,     // the request could not be opened
  NotSent,       // refused, unreachable, a TLS failure, or broke off while sending
  NoAnswer,      // everything was sent but no answer came
};

struct UploadOutcome {
  UploadEnd end = UploadEnd::Answered;
  int status = 0;  // the answer's HTTP status
  int error = 0;   // the facility's error number
  std::string errorText;
};

// No proxy (the body goes to the named server only), no redirect followed
// (a redirect is an answer like any other), no cookies.
UploadOutcome RunUpload(const UploadRequest& request, UploadBody& body);

}  // namespace tarvox
