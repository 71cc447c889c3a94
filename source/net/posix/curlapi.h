#pragma once

#include <curl/curl.h>

namespace tarvox {

// libcurl, loaded the first time a request needs it rather than when the
// program starts: the library and what it pulls in (TLS, Kerberos, LDAP,
// SSH...) cost a window that has not asked for anything yet tens of
// milliseconds and some megabytes.
#define TARVOX_CURL_FUNCTIONS(X) \
  X(global_init)                 \
  X(easy_init)                   \
  X(easy_cleanup)                \
  X(easy_setopt)                 \
  X(easy_getinfo)                \
  X(easy_perform)                \
  X(easy_strerror)               \
  X(free)                        \
  X(slist_append)                \
  X(slist_free_all)              \
  X(multi_init)                  \
  X(multi_cleanup)               \
  X(multi_add_handle)            \
  X(multi_remove_handle)         \
  X(multi_perform)               \
  X(multi_poll)                  \
  X(multi_wakeup)                \
  X(multi_info_read)             \
  X(url)                         \
  X(url_cleanup)                 \
  X(url_set)                     \
  X(url_get)

struct CurlApi {
#define TARVOX_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  TARVOX_CURL_FUNCTIONS(TARVOX_CURL_MEMBER)
#undef TARVOX_CURL_MEMBER
};

// The loaded and initialised library, or nullptr when it cannot be loaded
// (said once in the log); every later call gives the same answer. Safe from
// any thread.
const CurlApi* LoadCurl();

// The loaded library; only after LoadCurl() gave a non-null answer.
const CurlApi& Curl();

}  // namespace tarvox
