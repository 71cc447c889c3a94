/*
 * Checks Ed25519 signatures with OpenSSL against a public key given as base64 text.
 * VerifyFileSignature reads the signature file and the signed file whole, each under a size limit,
 * and hands both to VerifyEd25519. VerifyEd25519 decodes the key through KeyBytes, accepts the
 * signature raw or as base64, and runs a one-shot verify. Any failure along the way returns false.
 */
#include "engine/packagesignature.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "core/base64.h"

namespace tarvox {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Drops surrounding whitespace, such as a trailing newline in a key or signature file, before
// base64 decoding.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::string> KeyBytes(std::string_view publicKeyBase64) {
  std::optional<std::string> key = Base64Decode(Trimmed(publicKeyBase64));
  // The key must decode to exactly 32 raw bytes.
  if (!key || key->size() != kKeyBytes) return std::nullopt;
  return key;
}

// Reads a file in binary only when its size, found by seeking to the end, is at most limit; an
// empty file gives an empty string, and a failed tellg gives nullopt.
std::optional<std::string> ReadWhole(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > limit) return std::nullopt;
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

}  // namespace

bool IsUsablePublicKey(std::string_view publicKeyBase64) {
  return KeyBytes(publicKeyBase64).has_value();
}

bool VerifyEd25519(std::string_view data, std::string_view signature,
                   std::string_view publicKeyBase64) {
  const std::optional<std::string> key = KeyBytes(publicKeyBase64);
  if (!key) return false;
  std::string sig(signature);
  // A signature of exactly 64 bytes is used as raw bytes; any other length is trimmed and
  // base64-decoded, and the result must be 64 bytes.
  if (sig.size() != kSignatureBytes) {
    const std::optional<std::string> decoded = Base64Decode(Trimmed(signature));
    if (!decoded || decoded->size() != kSignatureBytes) return false;
    sig = *decoded;
  }
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 signs the message itself: no separate digest.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

bool VerifyFileSignature(const std::string& filePath, const std::string& signaturePath,
                         std::string_view publicKeyBase64) {
  // The signature file is read first, capped at 4096 bytes, before the possibly large signed file.
  const std::optional<std::string> signature = ReadWhole(signaturePath, 4096);
  if (!signature) return false;
  const std::optional<std::string> data = ReadWhole(filePath, kMaxSignedFile);
  if (!data) return false;
  return VerifyEd25519(*data, *signature, publicKeyBase64);
}

}  // namespace tarvox
