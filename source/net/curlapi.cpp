#include "net/curlapi.h"

#include <dlfcn.h>

#include "core/log.h"

namespace tarvox {
namespace {

// The libcurl ABI the headers describe, in the GnuTLS build first: the
// OpenSSL build also loads GnuTLS (for RTMP), so it would bring a second TLS
// library into the process and initialise both (about 0.5 MB and 0.7 ms
// more). Where the GnuTLS build is missing, the usual one serves.
constexpr const char* kCurlLibraries[] = {"libcurl-gnutls.so.4", "libcurl.so.4"};

CurlApi* Load() {
  static CurlApi api;
  void* lib = nullptr;
  const char* loaded = nullptr;
  for (const char* name : kCurlLibraries) {
    // Never unloaded: TLS libraries register exit handlers of their own.
    lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) {
      loaded = name;
      break;
    }
  }
  if (lib == nullptr) {
    const char* why = ::dlerror();
    WriteLog(0, kLogError, "LoadCurl: cannot load libcurl: %s", why ? why : "");
    return nullptr;
  }
#define TARVOX_CURL_RESOLVE(name)                                                        \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(lib, "curl_" #name));          \
  if (api.name == nullptr) {                                                            \
    WriteLog(0, kLogError, "LoadCurl: %s lacks curl_%s", loaded, #name);                 \
    return nullptr;                                                                     \
  }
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
