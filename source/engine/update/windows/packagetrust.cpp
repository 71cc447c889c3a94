/*
 * Decides on Windows whether a package file carries a valid Authenticode signature from one of the
 * pinned publisher certificates. The file is held open with write sharing refused, and the
 * system's trust verdict is asked for first. Only when that passes is the embedded signature
 * opened to find its single signer, check that signer's signature, and hash the signer certificate
 * with SHA-256. The hash is then compared with the given fingerprints, and each refusal leaves a
 * readable reason.
 */
#include "engine/update/packagetrust.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/windows/widetext.h"
#include "engine/update/packagesignature.h"

namespace tarvox {

namespace {

// LONG is 32 bits here, so negative codes print as their two's complement: -1 becomes
// "0xffffffff".
std::string HexError(LONG code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
  return text;
}

// The system's own Authenticode verdict on the file, opened by us with
// writes shut out while it is checked.
LONG SystemVerdict(HANDLE file, const std::wstring& path) {
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  info.hFile = file;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is not checked and URL retrieval comes from the cache only, so the verdict does not
  // reach the network.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  // No state kept: nothing to close afterwards (Wine's close of a kept
  // state crashes).
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  // 0 means the system accepts the signature; any other value is the code that
  // PackageSignedByPublisher reports.
  return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
}

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct MessageCloser {
  void operator()(void* message) const { CryptMsgClose(static_cast<HCRYPTMSG>(message)); }
};
struct CertificateFreer {
  void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};

// The SHA-256 fingerprint of the certificate that signed the embedded
// signature, and its display name; empty when there is none.
std::string SignerFingerprint(const std::wstring& path, std::string* name) {
  DWORD encoding = 0;
  DWORD content = 0;
  DWORD format = 0;
  HCERTSTORE rawStore = nullptr;
  HCRYPTMSG rawMessage = nullptr;
  // Opens the file again by path and accepts only an embedded PKCS#7 signature in binary form; the
  // store and message it returns are owned by the unique_ptrs below.
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                        CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
                        0, &encoding, &content, &format, &rawStore, &rawMessage, nullptr))
    return {};
  const std::unique_ptr<void, StoreCloser> store(rawStore);
  const std::unique_ptr<void, MessageCloser> message(rawMessage);
  DWORD count = 0;
  DWORD size = sizeof count;
  // One signer only: a second one would be a signature nobody pinned.
  if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size) || count != 1)
    return {};
  // The signer's issuer and serial number take two calls: the first asks for the size, the second
  // fills a buffer of that size.
  size = 0;
  if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0)
    return {};
  std::vector<unsigned char> buffer(size);
  if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_CERT_INFO_PARAM, 0, buffer.data(), &size))
    return {};
  // Finds the signer's certificate in the message's own store by that issuer and serial number.
  const std::unique_ptr<const CERT_CONTEXT, CertificateFreer> signer(CertFindCertificateInStore(
      rawStore, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT,
      reinterpret_cast<CERT_INFO*>(buffer.data()), nullptr));
  if (!signer) return {};
  // The signature over the signed content must be the signer's own.
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwSignerIndex = 0;
  verify.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  verify.pvSigner = const_cast<CERT_CONTEXT*>(signer.get());
  if (!CryptMsgControl(rawMessage, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &verify)) return {};
  // The display name is used only in the refusal text; a longer name is cut to the 256-character
  // buffer.
  wchar_t display[256] = {};
  CertGetNameStringW(signer.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, display, 256);
  if (name != nullptr) *name = Narrow(display);
  Sha256Stream sha;
  // The fingerprint covers the whole encoded certificate, so it pins that certificate and not just
  // its name.
  sha.Update(signer->pbCertEncoded, signer->cbCertEncoded);
  return sha.FinishHex();
}

}  // namespace

bool PackageSignedByPublisher(const std::string& path, const std::vector<std::string>& fingerprints,
                              std::string* why) {
  std::string ignored;
  // why may be null; the reasons then go to a local string.
  std::string& reason = why != nullptr ? *why : ignored;
  if (fingerprints.empty()) {
    reason = "no publisher certificate is named (UpdatePackageSigner)";
    return false;
  }
  const std::wstring wide = Widen(path);
  // Held open without write sharing: the file checked is the file read.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = "it cannot be opened (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The verdict and the fingerprint are both taken while the handle is still open, and the handle
  // is closed before any of the returns below.
  const LONG verdict = SystemVerdict(file, wide);
  std::string signerName;
  const std::string fingerprint = verdict == 0 ? SignerFingerprint(wide, &signerName) : "";
  CloseHandle(file);
  if (verdict != 0) {
    reason = "the system refuses its signature (" + HexError(verdict) + ")";
    return false;
  }
  if (fingerprint.empty()) {
    reason = "its signer cannot be read";
    return false;
  }
  // Fingerprints are compared as exact strings, so the named ones must be in the same text form
  // that FinishHex produces.
  if (std::find(fingerprints.begin(), fingerprints.end(), fingerprint) == fingerprints.end()) {
    reason = "it is signed by \"" + signerName + "\" (" + fingerprint +
             "), not by the publisher this site names";
    return false;
  }
  return true;
}

}  // namespace tarvox
