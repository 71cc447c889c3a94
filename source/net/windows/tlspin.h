#pragma once

// A private certificate authority pinned for https: the server's chain must
// end in it, and the certificate must suit the host name.

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvox::detail {

// The authorities of a CA file, in a memory store.
struct PinnedRoots {
  HCERTSTORE store = nullptr;
  std::vector<std::vector<BYTE>> roots;  // DER of each authority
  PinnedRoots() = default;
  PinnedRoots(const PinnedRoots&) = delete;
  PinnedRoots& operator=(const PinnedRoots&) = delete;
  ~PinnedRoots() {
    if (store) CertCloseStore(store, 0);
  }
};

// The certificates of a PEM file; nullptr when it holds none or cannot be read.
std::shared_ptr<PinnedRoots> LoadPinnedRoots(const std::string& path);

// Lets a request reach a server whose chain ends in a pinned authority the
// system does not know (only that check is waived); ChainIsPinned must then
// pass before anything of the exchange is used. False when WinHTTP refuses.
bool WaiveUnknownAuthority(HINTERNET request);

// True when the server certificate of `request` (a WinHTTP request handle
// whose TLS handshake is done) chains to one of `pinned` and is valid for
// `host` (name, dates, usage).
bool ChainIsPinned(HINTERNET request, const PinnedRoots& pinned, const std::wstring& host);

}  // namespace tarvox::detail
