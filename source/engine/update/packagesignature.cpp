#include "engine/update/packagesignature.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>

#include "core/base64.h"
#include "core/log.h"
#include "core/sharedlibrary.h"

namespace tarvox {

namespace {

constexpr size_t kPointBytes = 65;
constexpr size_t kSignatureBytes = 64;
constexpr std::string_view kFirstLine = "TarvoxAssist update manifest 1\n";

// libcrypto is loaded when a package is first checked, not at every start:
// loading it costs the window several milliseconds before its first paint,
// and most runs never see an update.
struct CryptoApi {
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
  static const CryptoApi* const loaded = []() -> const CryptoApi* {
    static CryptoApi api;
    const SharedLibrary lib = SharedLibrary::Open({"libcrypto.so.3"}, "VerifyEcdsaP256", kLogError);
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

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::string> KeyPoint(std::string_view publicKeyBase64) {
  std::optional<std::string> key = Base64Decode(Trimmed(publicKeyBase64));
  if (!key || key->size() != kPointBytes || (*key)[0] != '\x04') return std::nullopt;
  return key;
}

// The DER of an unsigned big-endian number as an ASN.1 INTEGER.
std::string DerInteger(std::string_view bytes) {
  while (bytes.size() > 1 && bytes.front() == '\0') bytes.remove_prefix(1);
  std::string value(bytes);
  if (static_cast<unsigned char>(value.front()) & 0x80) value.insert(value.begin(), '\0');
  return std::string{'\x02', static_cast<char>(value.size())} + value;
}

bool IsDigits(std::string_view v) {
  if (v.empty()) return false;
  for (const char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsVersionText(std::string_view v) {
  int parts = 0;
  size_t at = 0;
  while (at <= v.size()) {
    const size_t dot = v.find('.', at);
    const std::string_view part = v.substr(at, dot == std::string_view::npos ? v.npos : dot - at);
    if (!IsDigits(part) || part.size() > 9) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts >= 1 && parts <= 4;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == ".." || name.front() == '.')
    return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

bool IsLowerHex(std::string_view v, size_t length) {
  if (v.size() != length) return false;
  for (const char c : v)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::optional<ParsedManifest> ParseUpdateManifest(std::string_view text, std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  if (text.size() > kManifestMax) {
    reason = "the manifest is too long";
    return std::nullopt;
  }
  if (!text.starts_with(kFirstLine)) {
    reason = "the manifest does not start with its heading";
    return std::nullopt;
  }
  static constexpr const char* kKeys[] = {"Version", "Kind",      "Name",     "Size",
                                          "SHA256",  "Mandatory", "Signature"};
  std::string_view values[std::size(kKeys)];
  size_t at = kFirstLine.size();
  size_t signatureStart = 0;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      reason = "the manifest ends early";
      return std::nullopt;
    }
    const std::string_view line = text.substr(at, end - at);
    const std::string prefix = std::string(kKeys[i]) + "=";
    if (!line.starts_with(prefix)) {
      reason = "the manifest's line " + std::to_string(i + 2) + " is not " + kKeys[i];
      return std::nullopt;
    }
    if (i + 1 == std::size(kKeys)) signatureStart = at;
    values[i] = line.substr(prefix.size());
    at = end + 1;
  }
  if (at != text.size()) {
    reason = "the manifest has more after its signature";
    return std::nullopt;
  }
  ParsedManifest m;
  UpdateManifest& f = m.fields;
  f.version = std::string(values[0]);
  f.kind = std::string(values[1]);
  f.name = std::string(values[2]);
  f.sha256 = std::string(values[4]);
  if (!IsVersionText(f.version)) {
    reason = "the manifest's version is not a version";
    return std::nullopt;
  }
  // The kind is the name's extension; a name without one (a program file
  // installed in place) may be of any kind, never a package handed over.
  const bool kindFits = f.name.find('.') == std::string::npos
                            ? f.kind == "file"
                            : f.name.ends_with("." + f.kind);
  if (!IsPlainFileName(f.name) || f.kind.empty() || !kindFits) {
    reason = "the manifest's name is not a plain file name of its kind";
    return std::nullopt;
  }
  if (!IsDigits(values[3]) || values[3].size() > 18 || values[3].front() == '0') {
    reason = "the manifest's size is not a positive number";
    return std::nullopt;
  }
  f.size = std::stoull(std::string(values[3]));
  if (!IsLowerHex(f.sha256, 64)) {
    reason = "the manifest's SHA256 is not 64 lower-case hex digits";
    return std::nullopt;
  }
  if (values[5] != "0" && values[5] != "1") {
    reason = "the manifest's Mandatory is neither 0 nor 1";
    return std::nullopt;
  }
  f.mandatory = values[5] == "1";
  const std::optional<std::string> sig = Base64Decode(values[6]);
  if (!sig || sig->size() != kSignatureBytes) {
    reason = "the manifest's signature is not 64 bytes of Base64";
    return std::nullopt;
  }
  m.signature = *sig;
  m.signedPart = text.substr(0, signatureStart);
  return m;
}

std::optional<UpdateManifest> VerifyUpdateManifest(std::string_view text,
                                                   std::string_view publicKeyBase64,
                                                   std::string* why) {
  std::optional<ParsedManifest> m = ParseUpdateManifest(text, why);
  if (!m) return std::nullopt;
  if (!VerifyEcdsaP256(m->signedPart, m->signature, publicKeyBase64)) {
    if (why != nullptr) *why = "the manifest's signature does not verify under the site's key";
    return std::nullopt;
  }
  return m->fields;
}

bool IsUsablePublicKey(std::string_view publicKeyBase64) {
  return KeyPoint(publicKeyBase64).has_value();
}

bool VerifyEcdsaP256(std::string_view data, std::string_view signature,
                     std::string_view publicKeyBase64) {
  const std::optional<std::string> point = KeyPoint(publicKeyBase64);
  if (!point || signature.size() != kSignatureBytes) return false;
  const CryptoApi* crypto = LoadCrypto();
  if (crypto == nullptr) return false;  // unchecked is never good
  // SubjectPublicKeyInfo of a P-256 key: the fixed head, then the point.
  static constexpr unsigned char kSpkiHead[] = {
      0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
      0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  const std::string spki = std::string(reinterpret_cast<const char*>(kSpkiHead), sizeof kSpkiHead) +
                           *point;
  const auto* p = reinterpret_cast<const unsigned char*>(spki.data());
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
  return crypto->digestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()),
                              der.size(), reinterpret_cast<const unsigned char*>(data.data()),
                              data.size()) == 1;
}

Sha256Stream::Sha256Stream() {
  const CryptoApi* crypto = LoadCrypto();
  if (crypto == nullptr) return;
  EVP_MD_CTX* ctx = crypto->mdCtxNew();
  m_ctx = ctx;
  m_ok = ctx != nullptr && crypto->digestInit(ctx, crypto->sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() {
  if (m_ctx != nullptr) LoadCrypto()->mdCtxFree(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256Stream::Update(const void* data, size_t length) {
  if (!ok()) return;
  m_ok = LoadCrypto()->digestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, length) == 1;
}

std::string Sha256Stream::FinishHex() {
  if (!ok()) return {};
  unsigned char digest[32];
  unsigned int n = 0;
  m_ok = false;
  if (LoadCrypto()->digestFinal(static_cast<EVP_MD_CTX*>(m_ctx), digest, &n) != 1 || n != 32)
    return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

}  // namespace tarvox
