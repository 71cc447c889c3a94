#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/base64.h"

namespace tarvox::test {

// A fresh Ed25519 key pair made by OpenSSL for one test: it signs test
// packages, and its public half goes into the test's deploy settings.
class TestSigningKey {
 public:
  TestSigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
  bool ok() const { return m_key != nullptr; }

  std::string PublicKeyBase64() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), raw, &len) != 1) return {};
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(raw), len));
  }

  // The 64 raw bytes of the signature over `data`.
  std::string Sign(std::string_view data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t len = sizeof sig;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1)
      return {};
    return std::string(reinterpret_cast<const char*>(sig), len);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

}  // namespace tarvox::test
