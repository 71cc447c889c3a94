#include "net/curlapi.h"

#include <dlfcn.h>

#include "core/log.h"

namespace tarvox {
namespace {

// The soname of the libcurl ABI the headers describe.
constexpr char kCurlLibrary[] = "libcurl.so.4";

CurlApi* Load() {
  static CurlApi api;
  // Never unloaded: TLS libraries register exit handlers of their own.
  void* lib = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    WriteLog(0, kLogError, "LoadCurl: cannot load %s: %s", kCurlLibrary, why ? why : "");
    return nullptr;
  }
#define TARVOX_CURL_RESOLVE(name)                                                        \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(lib, "curl_" #name));          \
  if (api.name == nullptr) {                                                            \
    WriteLog(0, kLogError, "LoadCurl: %s lacks curl_%s", kCurlLibrary, #name);           \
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
