#include "net/posix/curlapi.h"

#include "core/log.h"
#include "core/sharedlibrary.h"

namespace tarvox {
namespace {

// The libcurl ABI the headers describe, in the GnuTLS build first: the
// OpenSSL build also loads GnuTLS (for RTMP), so it would bring a second TLS
// library into the process and initialise both (about 0.5 MB and 0.7 ms
// more). Where the GnuTLS build is missing, the usual one serves.
CurlApi* Load() {
  static CurlApi api;
  const SharedLibrary lib =
      SharedLibrary::Open({"libcurl-gnutls.so.4", "libcurl.so.4"}, "LoadCurl", kLogError);
  if (!lib.loaded()) return nullptr;
#define TARVOX_CURL_RESOLVE(name) \
  if (!lib.Resolve(api.name, "curl_" #name)) return nullptr;
  TARVOX_CURL_FUNCTIONS(TARVOX_CURL_RESOLVE)
#undef TARVOX_CURL_RESOLVE
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    WriteLog(0, kLogError, "LoadCurl: curl_global_init failed");
    return nullptr;
  }
  return &api;
}

}  // namespace

const CurlApi* LoadCurl() {
  static const CurlApi* const api = Load();
  return api;
}

const CurlApi& Curl() { return *LoadCurl(); }

}  // namespace tarvox
