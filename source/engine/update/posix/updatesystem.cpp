/*
 * POSIX side of the update system: ECDSA P-256 verification and streaming SHA-256 through
 * libcrypto, small file helpers that retry on EINTR, and a folder ownership check. LoadCrypto
 * resolves every needed function on first use and keeps the result, failure included, for the life
 * of the process. Every crypto entry point returns failure or empty when that result is null. The
 * signature path rebuilds the DER public key and the DER signature from the raw forms the manifest
 * carries. PackageSignedByPublisher always fails here.
 */
#include "engine/update/updatesystem.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/log.h"
#include "core/sharedlibrary.h"
#include "engine/update/packagesignature.h"
#include "engine/update/packagetrust.h"
#include "engine/update/updateinstaller.h"

namespace tarvox {

namespace {

// libcrypto is loaded when a package is first checked, not at every start:
// loading it costs the window several milliseconds before its first paint,
// and most runs never see an update.
struct CryptoApi {
  // Each pointer has the exact type of its libcrypto function, so every call through it is
  // type-checked.
  decltype(&::d2i_PUBKEY) d2iPubkey = nullptr;
  decltype(&::EVP_PKEY_free) pkeyFree = nullptr;
  decltype(&::EVP_MD_CTX_new) mdCtxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) mdCtxFree = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_DigestVerifyInit) digestVerifyInit = nullptr;
  decltype(&::EVP_DigestVerify) digestVerify = nullptr;
  decltype(&::EVP_DigestInit_ex) digestInit = nullptr;
  decltype(&::EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) digestFinal = nullptr;
};

const CryptoApi* LoadCrypto() {
  // A function-local static is initialised once, even with several threads; a failed load stays
  // nullptr and is never retried.
  static const CryptoApi* const loaded = []() -> const CryptoApi* {
    // Static, so the pointer returned to callers outlives the lambda.
    static CryptoApi api;
    const SharedLibrary lib = SharedLibrary::Open({"libcrypto.so.3"}, "VerifyEcdsaP256", kLogError);
    // && stops at the first missing symbol; the partly filled api is then never handed out.
    const bool ok = lib.loaded() && lib.Resolve(api.d2iPubkey, "d2i_PUBKEY") &&
                    lib.Resolve(api.pkeyFree, "EVP_PKEY_free") &&
                    lib.Resolve(api.mdCtxNew, "EVP_MD_CTX_new") &&
                    lib.Resolve(api.mdCtxFree, "EVP_MD_CTX_free") &&
                    lib.Resolve(api.sha256, "EVP_sha256") &&
                    lib.Resolve(api.digestVerifyInit, "EVP_DigestVerifyInit") &&
                    lib.Resolve(api.digestVerify, "EVP_DigestVerify") &&
                    lib.Resolve(api.digestInit, "EVP_DigestInit_ex") &&
                    lib.Resolve(api.digestUpdate, "EVP_DigestUpdate") &&
                    lib.Resolve(api.digestFinal, "EVP_DigestFinal_ex");
    return ok ? &api : nullptr;
  }();
  return loaded;
}

// The DER of an unsigned big-endian number as an ASN.1 INTEGER.
std::string DerInteger(std::string_view bytes) {
  while (bytes.size() > 1 && bytes.front() == '\0') bytes.remove_prefix(1);
  // The loop above drops leading zero bytes but keeps the last one, so 32 zero bytes become a
  // single 0x00.
  std::string value(bytes);
  // A set high bit would make the INTEGER negative, so a zero byte is prepended; a 32-byte value
  // starting 0x80 becomes 33 bytes.
  if (static_cast<unsigned char>(value.front()) & 0x80) value.insert(value.begin(), '\0');
  return std::string{'\x02', static_cast<char>(value.size())} + value;
}

}  // namespace

namespace updatesys {

bool VerifyEcdsaP256Point(std::string_view data, std::string_view signature,
                          std::string_view point) {
  const CryptoApi* crypto = LoadCrypto();
  if (crypto == nullptr) return false;  // unchecked is never good
  // SubjectPublicKeyInfo of a P-256 key: the fixed head, then the point.
  static constexpr unsigned char kSpkiHead[] = {
      0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
      0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  const std::string spki =
      std::string(reinterpret_cast<const char*>(kSpkiHead), sizeof kSpkiHead) + std::string(point);
  // d2i advances the pointer it is given, so it works on this copy.
  const auto* p = reinterpret_cast<const unsigned char*>(spki.data());
  // The deleters are libcrypto's own free functions, so every return below releases the key and
  // the context.
  std::unique_ptr<EVP_PKEY, decltype(crypto->pkeyFree)> pkey(
      crypto->d2iPubkey(nullptr, &p, static_cast<long>(spki.size())), crypto->pkeyFree);
  std::unique_ptr<EVP_MD_CTX, decltype(crypto->mdCtxFree)> ctx(crypto->mdCtxNew(),
                                                               crypto->mdCtxFree);
  if (!pkey || !ctx) return false;
  // libcrypto takes the signature as DER: SEQUENCE { INTEGER r, INTEGER s }.
  const std::string body = DerInteger(signature.substr(0, 32)) + DerInteger(signature.substr(32));
  const std::string der = std::string{'\x30', static_cast<char>(body.size())} + body;
  if (crypto->digestVerifyInit(ctx.get(), nullptr, crypto->sha256(), nullptr, pkey.get()) != 1)
    return false;
  // Only 1 counts as valid; 0 (bad signature) and negative results (errors) both give false.
  return crypto->digestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()),
                              der.size(), reinterpret_cast<const unsigned char*>(data.data()),
                              data.size()) == 1;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

// nullopt when fstat fails.
std::optional<uint64_t> OpenFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// Retries only on EINTR; returns 0 at end of file and -1 on other errors, with errno set.
int64_t ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Loops over partial writes; a zero-byte write counts as failure, so the loop cannot spin forever.
bool WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool SyncToDisk(int fd) { return ::fsync(fd) == 0; }

UniqueFd CreateNewPrivateFile(const std::string& path) {
  // O_EXCL fails if the path already exists, O_NOFOLLOW refuses a final symlink, mode 0700 is
  // owner-only, and O_CLOEXEC keeps the descriptor out of child processes.
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
}

std::string MakeFreshFolder(const std::string& parent) {
  // A sibling of parent, not a child: "/tmp/up" gives "/tmp/up.verified-XXXXXX" with the Xs made
  // unique. mkdtemp creates it with mode 0700.
  std::string templ = parent + ".verified-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return {};
  // The trailing slash lets callers append a file name directly; failure returns empty text.
  return templ + "/";
}

}  // namespace updatesys

bool FolderTrustedForUpdates(const std::string& dir, std::string* why) {
  struct stat st {};
  // stat follows symlinks, so the test applies to the folder a link points to.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (why != nullptr) *why = "it is not a folder";
    return false;
  }
  // The folder must be owned by the effective user or by root.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    if (why != nullptr) *why = "it belongs to another user";
    return false;
  }
  // Group or world write permission is refused, whoever the owner is.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (why != nullptr) *why = "others may write to it";
    return false;
  }
  return true;
}

bool PackageSignedByPublisher(const std::string& /*path*/,
                              const std::vector<std::string>& /*fingerprints*/, std::string* why) {
  if (why != nullptr) *why = "Windows installer packages are installed on Windows only";
  return false;
}

// Without libcrypto, m_ctx stays null and ok() is false, so Update ignores input and FinishHex
// returns empty.
Sha256Stream::Sha256Stream() {
  const CryptoApi* crypto = LoadCrypto();
  if (crypto == nullptr) return;
  EVP_MD_CTX* ctx = crypto->mdCtxNew();
  // Kept even if init fails, so the destructor still frees it.
  m_ctx = ctx;
  m_ok = ctx != nullptr && crypto->digestInit(ctx, crypto->sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() {
  // m_ctx is set only after LoadCrypto succeeded, and that result is cached, so this call is never
  // null.
  if (m_ctx != nullptr) LoadCrypto()->mdCtxFree(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256Stream::Update(const void* data, size_t length) {
  if (!ok()) return;
  // A single failed update leaves m_ok false for good, so later input is ignored and FinishHex
  // returns empty.
  m_ok = LoadCrypto()->digestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, length) == 1;
}

std::string Sha256Stream::FinishHex() {
  if (!ok()) return {};
  unsigned char digest[32];
  unsigned int n = 0;
  // Cleared before finishing, so a second FinishHex call returns empty instead of finishing twice.
  m_ok = false;
  if (LoadCrypto()->digestFinal(static_cast<EVP_MD_CTX*>(m_ctx), digest, &n) != 1 || n != 32)
    return {};
  return updatesys::LowerHex(digest, sizeof digest);
}

}  // namespace tarvox
