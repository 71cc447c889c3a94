/*
 * Windows versions of the update system's platform functions: SHA-256 and ECDSA P-256 checks
 * through CNG, size, read, write and flush on CRT file descriptors, creation of private files and
 * randomly named folders, a check of the program folder, and the incremental Sha256Stream. The
 * algorithm providers are opened on first use through function statics and are kept for the life
 * of the process. Hash and key handles are made for each call and destroyed before it returns.
 * Every length handed to CRT or CNG is capped at 1 GiB per call, because those functions take
 * 32-bit lengths.
 */
#include "engine/update/updatesystem.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstring>

#include "core/privatefile.h"
#include "core/systemfiles.h"
#include "core/windows/widetext.h"
#include "engine/update/packagesignature.h"
#include "engine/update/updateinstaller.h"

namespace tarvox {

namespace {

// Success and informational NTSTATUS values are non-negative; warning and error values are
// negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// One CNG algorithm provider, opened once for the process (the handles may
// be shared between threads).
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) return nullptr;
  return handle;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  // The static is initialised once, and that initialisation is thread-safe. A failed open stays
  // nullptr for the rest of the process, so every later hash fails.
  static const BCRYPT_ALG_HANDLE provider = Provider(BCRYPT_SHA256_ALGORITHM);
  return provider;
}

BCRYPT_ALG_HANDLE EcdsaP256Provider() {
  static const BCRYPT_ALG_HANDLE provider = Provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return provider;
}

bool Sha256Digest(std::string_view data, unsigned char (&digest)[32]) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (Sha256Provider() == nullptr ||
      !Succeeded(BCryptCreateHash(Sha256Provider(), &hash, nullptr, 0, nullptr, 0, 0)))
    return false;
  bool ok = true;
  // The data is hashed in pieces of at most 1 GiB because BCryptHashData takes a ULONG length; for
  // example, 3 GiB of data takes three calls.
  for (size_t at = 0; ok && at < data.size();) {
    const size_t left = data.size() - at;
    const ULONG chunk = left > (1u << 30) ? (1u << 30) : static_cast<ULONG>(left);
    ok = Succeeded(BCryptHashData(
        hash, reinterpret_cast<unsigned char*>(const_cast<char*>(data.data() + at)), chunk, 0));
    at += chunk;
  }
  // Finishing is skipped once a piece has failed; the hash handle is destroyed in both cases.
  ok = ok && Succeeded(BCryptFinishHash(hash, digest, sizeof digest, 0));
  BCryptDestroyHash(hash);
  return ok;
}

}  // namespace

namespace updatesys {

bool VerifyEcdsaP256Point(std::string_view data, std::string_view signature,
                          std::string_view point) {
  // The point must be 65 bytes and the signature 64 bytes; the first byte of the point is not
  // copied into the blob.
  if (point.size() != 65 || signature.size() != 64) return false;
  BCRYPT_ALG_HANDLE ecdsa = EcdsaP256Provider();
  if (ecdsa == nullptr) return false;
  // CNG takes the point as a blob header and X | Y without the 04 prefix,
  // and the signature as r | s, the manifest's own form.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  // The header holds the P-256 public-key magic and a key length of 32 bytes for each coordinate.
  BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &head, sizeof head);
  std::memcpy(blob + sizeof head, point.data() + 1, 64);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!Succeeded(BCryptImportKeyPair(ecdsa, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob,
                                     sizeof blob, 0)))
    return false;
  unsigned char digest[32] = {};
  bool ok = Sha256Digest(data, digest);
  // The signature is copied into a local array because BCryptVerifySignature takes a non-const
  // buffer.
  unsigned char sig[64];
  std::memcpy(sig, signature.data(), sizeof sig);
  ok = ok && Succeeded(BCryptVerifySignature(key, nullptr, digest, sizeof digest, sig,
                                             sizeof sig, 0));
  BCryptDestroyKey(key);
  return ok;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

std::optional<uint64_t> OpenFileSize(int fd) {
  struct _stat64 st {};
  // A failed stat and a negative size both give nullopt.
  if (::_fstat64(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// At most 1 GiB is read per call, so a caller wanting more has to loop. The result is _read's own:
// the byte count, 0 at end of file, or -1 on error.
int64_t ReadSome(int fd, char* buffer, size_t size) {
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return ::_read(fd, buffer, chunk);
}

bool WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const size_t left = size - done;
    const unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
    const int w = ::_write(fd, data + done, chunk);
    // A write of zero bytes counts as a failure, so the loop cannot spin forever.
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool SyncToDisk(int fd) { return ::_commit(fd) == 0; }

UniqueFd CreateNewPrivateFile(const std::string& path) {
  FileProblem problem = FileProblem::None;
  // O_EXCL makes the call fail when the file already exists; the reason for a failure is dropped.
  return OpenPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL, &problem);
}

std::string MakeFreshFolder(const std::string& parent) {
  // Makes up to 16 tries with random names. For example, parent "C:/t/pkg" gives
  // "C:/t/pkg.verified-" followed by 12 hex characters and a trailing "/". Only a name collision
  // leads to another try; any other error gives an empty result.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[6] = {};
    if (!sys::RandomBytes(random, sizeof random)) return {};
    const std::string dir = parent + ".verified-" + LowerHex(random, sizeof random);
    if (CreateDirectoryW(Widen(dir).c_str(), nullptr)) return dir + "/";
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

}  // namespace updatesys

// The program folder of an installed client lies under Program Files, which
// only administrators may change; a portable copy elsewhere keeps the access
// list its folder inherited. What is refused here is a file or a link
// (junction) standing where the folder should be.
bool FolderTrustedForUpdates(const std::string& dir, std::string* why) {
  const DWORD attributes = GetFileAttributesW(Widen(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (why != nullptr) *why = "it is not a folder";
    return false;
  }
  // A junction or other reparse point is refused even though its attributes report a folder.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (why != nullptr) *why = "it is a link to another folder";
    return false;
  }
  return true;
}

Sha256Stream::Sha256Stream() {
  BCRYPT_ALG_HANDLE provider = Sha256Provider();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (provider == nullptr ||
      !Succeeded(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
    return;
  // m_ok becomes true only once a hash context exists, so Update and FinishHex do nothing when the
  // constructor failed.
  m_ctx = hash;
  m_ok = true;
}

Sha256Stream::~Sha256Stream() {
  if (m_ctx != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(m_ctx));
}

void Sha256Stream::Update(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (ok() && length > 0) {
    const ULONG chunk = length > (1u << 30) ? (1u << 30) : static_cast<ULONG>(length);
    m_ok = Succeeded(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(m_ctx),
                                    const_cast<unsigned char*>(bytes), chunk, 0));
    bytes += chunk;
    length -= chunk;
  }
}

std::string Sha256Stream::FinishHex() {
  if (!ok()) return {};
  unsigned char digest[32];
  // m_ok is cleared before finishing, so a second FinishHex, or an Update after it, does nothing;
  // a CNG hash cannot be finished twice.
  m_ok = false;
  if (!Succeeded(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(m_ctx), digest, sizeof digest, 0)))
    return {};
  return updatesys::LowerHex(digest, sizeof digest);
}

}  // namespace tarvox
