#include "engine/update/packagesignature.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "core/base64.h"
#include "core/log.h"
#include "core/sharedlibrary.h"

namespace tarvox {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

// libcrypto is loaded when a package is first checked, not at every start:
// loading it costs the window several milliseconds before its first paint,
// and most runs never see an update.
struct CryptoApi {
  decltype(&::EVP_PKEY_new_raw_public_key) pkeyNewRawPublicKey = nullptr;
  decltype(&::EVP_PKEY_free) pkeyFree = nullptr;
  decltype(&::EVP_MD_CTX_new) mdCtxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) mdCtxFree = nullptr;
  decltype(&::EVP_DigestVerifyInit) digestVerifyInit = nullptr;
  decltype(&::EVP_DigestVerify) digestVerify = nullptr;
};

const CryptoApi* LoadCrypto() {
  static const CryptoApi* const loaded = []() -> const CryptoApi* {
    static CryptoApi api;
    const SharedLibrary lib = SharedLibrary::Open({"libcrypto.so.3"}, "VerifyEd25519", kLogError);
    const bool ok = lib.loaded() &&
                    lib.Resolve(api.pkeyNewRawPublicKey, "EVP_PKEY_new_raw_public_key") &&
                    lib.Resolve(api.pkeyFree, "EVP_PKEY_free") &&
                    lib.Resolve(api.mdCtxNew, "EVP_MD_CTX_new") &&
                    lib.Resolve(api.mdCtxFree, "EVP_MD_CTX_free") &&
                    lib.Resolve(api.digestVerifyInit, "EVP_DigestVerifyInit") &&
                    lib.Resolve(api.digestVerify, "EVP_DigestVerify");
    return ok ? &api : nullptr;
  }();
  return loaded;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::string> KeyBytes(std::string_view publicKeyBase64) {
  std::optional<std::string> key = Base64Decode(Trimmed(publicKeyBase64));
  if (!key || key->size() != kKeyBytes) return std::nullopt;
  return key;
}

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
  if (sig.size() != kSignatureBytes) {
    const std::optional<std::string> decoded = Base64Decode(Trimmed(signature));
    if (!decoded || decoded->size() != kSignatureBytes) return false;
    sig = *decoded;
  }
  const CryptoApi* crypto = LoadCrypto();
  if (crypto == nullptr) return false;  // unchecked is never good
  std::unique_ptr<EVP_PKEY, decltype(crypto->pkeyFree)> pkey(
      crypto->pkeyNewRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key->data()),
                                  key->size()),
      crypto->pkeyFree);
  std::unique_ptr<EVP_MD_CTX, decltype(crypto->mdCtxFree)> ctx(crypto->mdCtxNew(),
                                                               crypto->mdCtxFree);
  if (!pkey || !ctx) return false;
  // Ed25519 signs the message itself: no separate digest.
  if (crypto->digestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return crypto->digestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                              sig.size(), reinterpret_cast<const unsigned char*>(data.data()),
                              data.size()) == 1;
}

bool VerifyFileSignature(const std::string& filePath, const std::string& signaturePath,
                         std::string_view publicKeyBase64) {
  const std::optional<std::string> signature = ReadWhole(signaturePath, 4096);
  if (!signature) return false;
  const std::optional<std::string> data = ReadWhole(filePath, kMaxSignedFile);
  if (!data) return false;
  return VerifyEd25519(*data, *signature, publicKeyBase64);
}

}  // namespace tarvox
