// The upload's transfer on libcurl.

#include <memory>

#include "net/posix/curlapi.h"
#include "net/uploadtransfer.h"

namespace tarvox {

namespace {

// Deleter that hands the easy handle back through the loaded libcurl table, so every early return
// of RunUpload releases it.
struct CurlEasyFree {
  void operator()(CURL* e) const { Curl().easy_cleanup(e); }
};
// Deleter that frees the whole header list built in RunUpload, including entries appended after
// the first.
struct SlistFree {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

// State shared by RunUpload and both callbacks through READDATA and XFERINFODATA; it lives on
// RunUpload's stack for the whole of easy_perform. `stopped` tells RunUpload that an abort came
// from the body and not from the network, and `allSent` both keeps body.allSent to one call and
// later chooses NoAnswer over NotSent.
struct Run {
  UploadBody* body = nullptr;
  uint64_t length = 0;
  uint64_t sent = 0;
  bool stopped = false;
  bool allSent = false;
};

// libcurl's read callback: size*count is the room in `out`, and the return is the number of bytes
// copied there.
size_t OnRead(char* out, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Run*>(user);
  if (r.body->stopped()) {
    r.stopped = true;
    // Makes easy_perform fail with an abort, which RunUpload reports as Stopped through r.stopped.
    return CURL_READFUNC_ABORT;
  }
  const size_t n = r.body->next(out, size * count);
  r.sent += n;
  // libcurl asks for no more once it has the announced length.
  if ((n == 0 || r.sent >= r.length) && !r.allSent) {
    r.allSent = true;
    r.body->allSent();
  }
  return n;
}

// libcurl calls this also while waiting for the server, and a nonzero return aborts the transfer,
// so a stop also ends a wait on a stalled server.
int OnTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& r = *static_cast<Run*>(user);
  if (r.body->stopped()) {
    r.stopped = true;
    return 1;
  }
  return 0;
}

// Throws the reply body away; returning the full size tells libcurl it was taken, and any other
// count would fail the transfer.
size_t OnReply(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

// The body sees the steps Connect, OpenRequest and Send in that order, and `stopped` is read
// before each of them.
UploadOutcome RunUpload(const UploadRequest& request, UploadBody& body) {
  UploadOutcome out;
  auto end = [&out](UploadEnd e) {
    out.end = e;
    return out;
  };
  std::unique_ptr<CURL, CurlEasyFree> easy(LoadCurl() ? Curl().easy_init() : nullptr);
  if (!easy) return end(UploadEnd::NoFacility);
  CURL* e = easy.get();
  if (body.stopped()) return end(UploadEnd::Stopped);
  body.step(UploadStep::Connect);
  // True only on CURLE_OK; each && chain below stops at the first option libcurl refuses.
  const auto set = [e](CURLoption option, auto value) {
    return Curl().easy_setopt(e, option, value) == CURLE_OK;
  };
  // Certificates stay checked; only http and https.
  bool ok = (request.caFile.empty() || set(CURLOPT_CAINFO, request.caFile.c_str())) &&
            set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_PROTOCOLS_STR, "http,https") &&
            set(CURLOPT_NOPROXY, "*") && set(CURLOPT_NOSIGNAL, 1L) &&
            set(CURLOPT_CONNECTTIMEOUT, request.timeoutSeconds) &&
            set(CURLOPT_LOW_SPEED_LIMIT, 1L) && set(CURLOPT_LOW_SPEED_TIME, request.timeoutSeconds);
  if (!ok) return end(UploadEnd::NoConnection);
  if (body.stopped()) return end(UploadEnd::Stopped);

  body.step(UploadStep::OpenRequest);
  std::unique_ptr<curl_slist, SlistFree> headers(
      Curl().slist_append(nullptr, ("Content-Type: " + request.contentType).c_str()));
  // Appending keeps the list's head; only a failure returns null.
  ok = headers && Curl().slist_append(headers.get(), "Expect:") != nullptr &&
       set(CURLOPT_HTTPHEADER, headers.get()) &&
       set(CURLOPT_USERAGENT, request.userAgent.c_str()) && set(CURLOPT_POST, 1L);
  if (!ok) return end(UploadEnd::NoRequest);
  if (body.stopped()) return end(UploadEnd::Stopped);

  body.step(UploadStep::Send);
  Run r;
  r.body = &body;
  r.length = request.length;
  // The announced size goes out as the request's length, and the read callback then supplies
  // exactly that many bytes; NOPROGRESS 0 is needed or XFERINFOFUNCTION is never called.
  ok = set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.length)) &&
       set(CURLOPT_READFUNCTION, &OnRead) && set(CURLOPT_READDATA, &r) &&
       set(CURLOPT_WRITEFUNCTION, &OnReply) && set(CURLOPT_NOPROGRESS, 0L) &&
       set(CURLOPT_XFERINFOFUNCTION, &OnTick) && set(CURLOPT_XFERINFODATA, &r);
  if (!ok) return end(UploadEnd::NotSent);
  const CURLcode rc = Curl().easy_perform(e);
  // Checked before rc because a stop makes easy_perform fail, and that failure is a Stopped, not
  // an error.
  if (r.stopped) return end(UploadEnd::Stopped);
  if (rc != CURLE_OK) {
    out.error = static_cast<int>(rc);
    out.errorText = Curl().easy_strerror(rc);
    // A failure after the last byte was handed over is a missing answer; one before it means the
    // body did not get out.
    return end(r.allSent ? UploadEnd::NoAnswer : UploadEnd::NotSent);
  }
  // Stays 0 if libcurl has no response code to give.
  long status = 0;
  Curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  return end(UploadEnd::Answered);
}

}  // namespace tarvox
