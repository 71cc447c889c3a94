/*
 * Pins a private root authority for WinHTTP. LoadPinnedRoots turns a PEM file into an in-memory
 * store plus the DER bytes of each certificate. The download calls WaiveUnknownAuthority before
 * sending, so a handshake with a root the system does not know can proceed. Once headers arrive it
 * calls ChainIsPinned, which builds the server's chain with the pinned store and demands a root
 * byte-equal to a pinned certificate. It then reruns the SSL policy with only the
 * unknown-authority error waived.
 */
#include "net/windows/tlspin.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/windows/widetext.h"

namespace tarvox::detail {

// Returns null if the file cannot be opened, the store cannot be created, or no certificate is
// added. Blocks that fail to decode are skipped.
std::shared_ptr<PinnedRoots> LoadPinnedRoots(const std::string& path) {
  FILE* f = _wfopen(Widen(path).c_str(), L"rb");
  if (f == nullptr) return nullptr;
  std::string pem;
  char chunk[4096];
  size_t n = 0;
  // Reading stops once 1 MiB has been collected, and the last chunk can take it up to 4095 bytes
  // past that.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && pem.size() < (1u << 20)) {
    pem.append(chunk, n);
  }
  std::fclose(f);
  auto pinned = std::make_shared<PinnedRoots>();
  pinned->store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (pinned->store == nullptr) return nullptr;
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  // Each block runs from BEGIN through END. The search resumes after END, so text between blocks
  // is ignored, and a BEGIN without an END stops the scan.
  for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD size = 0;
    // The first call, with no buffer, only reports the decoded size. The second call decodes into
    // der.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
      continue;
    der.resize(size);
    if (CertAddEncodedCertificateToStore(pinned->store, X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr)) {
      // Only certificates the store accepted are kept for the byte comparison against the chain's
      // root.
      pinned->roots.push_back(std::move(der));
    }
  }
  if (pinned->roots.empty()) return nullptr;
  return pinned;
}

bool WaiveUnknownAuthority(HINTERNET request) {
  DWORD security = 0;
  DWORD size = sizeof security;
  // The current flags are read first, so adding the unknown-authority flag keeps the others.
  WinHttpQueryOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, &size);
  security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  return WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security) !=
         FALSE;
}

bool ChainIsPinned(HINTERNET request, const PinnedRoots& pinned, const std::wstring& host) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  // Fails when the request has no server certificate.
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert)
    return false;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The extra store lets the chain engine find the pinned root. Cache-only retrieval fetches
  // nothing from the network. The chain counts only if it has at least one simple chain with an
  // element.
  bool ok = CertGetCertificateChain(nullptr, cert, nullptr, pinned.store, &para,
                                    CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain) &&
            chain != nullptr && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0;
  if (ok) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    // The last element of the first simple chain is taken as its root.
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    ok = std::any_of(pinned.roots.begin(), pinned.roots.end(), [&](const std::vector<BYTE>& der) {
      return der.size() == root->cbCertEncoded &&
             std::equal(der.begin(), der.end(), root->pbCertEncoded);
    });
  }
  if (ok) {
    // Our authority is not among the system's roots: that alone is waived.
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    // Passing the host makes the policy check that the certificate names the server that was asked
    // for.
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    ok = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
         status.dwError == 0;
  }
  if (chain) CertFreeCertificateChain(chain);
  // Both the chain and the certificate are released on every path once the query has returned a
  // certificate.
  CertFreeCertificateContext(cert);
  return ok;
}

}  // namespace tarvox::detail
