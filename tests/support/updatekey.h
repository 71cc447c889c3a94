#pragma once

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/base64.h"

namespace tarvox::test {

// A fresh P-256 key pair made by OpenSSL for one test: it signs the test
// packages' manifests as the site's tool does, and its public half goes into
// the test's deploy settings.
class TestSigningKey {
 public:
  TestSigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free) {}
  bool ok() const { return m_key != nullptr; }

  // Base64 of the uncompressed point, as deploy.ini holds it.
  std::string PublicKeyBase64() const {
    unsigned char* point = nullptr;
    const size_t len = m_key ? EVP_PKEY_get1_encoded_public_key(m_key.get(), &point) : 0;
    std::string out = Base64Encode(std::string_view(reinterpret_cast<const char*>(point), len));
    OPENSSL_free(point);
    return len == 65 ? out : std::string();
  }

  // The 64 bytes r | s of the ECDSA / SHA-256 signature over `data`.
  std::string Sign(std::string_view data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char der[128];
    size_t len = sizeof der;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), der, &len, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1)
      return {};
    const unsigned char* p = der;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
        d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)), &ECDSA_SIG_free);
    if (!sig) return {};
    unsigned char raw[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw + 32, 32);
    return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
  }

  // A signed manifest for `bytes` published as `name`.
  std::string Manifest(const std::string& version, const std::string& kind,
                       const std::string& name, std::string_view bytes, bool mandatory = false,
                       uint64_t size = UINT64_MAX) const {
    const std::string head = "TarvoxAssist update manifest 1\nVersion=" + version +
                             "\nKind=" + kind + "\nName=" + name + "\nSize=" +
                             std::to_string(size == UINT64_MAX ? bytes.size() : size) +
                             "\nSHA256=" + Sha256Hex(bytes) +
                             "\nMandatory=" + (mandatory ? "1" : "0") + "\n";
    return head + "Signature=" + Base64Encode(Sign(head)) + "\n";
  }

  static std::string Sha256Hex(std::string_view bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : d) {
      hex += kDigits[b >> 4];
      hex += kDigits[b & 0xf];
    }
    return hex;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

}  // namespace tarvox::test
