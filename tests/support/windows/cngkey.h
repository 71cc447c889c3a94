#pragma once

// A fresh P-256 key pair made by the system's CNG for one Windows test: it
// signs manifests as the site's tool does (r | s over SHA-256), so cases can
// be made up inside a test; the site's own tool (OpenSSL) signs the fixtures
// that check the two agree.
#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <string_view>

#include "core/base64.h"
#include "engine/update/packagesignature.h"

namespace tarvox::test {

class TestSigningKey {
 public:
  TestSigningKey() {
    if (BCryptOpenAlgorithmProvider(&m_alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0) return;
    if (BCryptGenerateKeyPair(m_alg, &m_key, 256, 0) < 0 || BCryptFinalizeKeyPair(m_key, 0) < 0)
      m_key = nullptr;
  }
  ~TestSigningKey() {
    if (m_key != nullptr) BCryptDestroyKey(m_key);
    if (m_alg != nullptr) BCryptCloseAlgorithmProvider(m_alg, 0);
  }
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;
  bool ok() const { return m_key != nullptr; }

  // Base64 of the uncompressed point (04 | X | Y), as deploy.ini holds it.
  std::string PublicKeyBase64() const {
    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
    ULONG size = 0;
    if (!ok() || BCryptExportKey(m_key, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof blob, &size,
                                 0) < 0 ||
        size != sizeof blob)
      return {};
    std::string point = "\x04";
    point.append(reinterpret_cast<const char*>(blob) + sizeof(BCRYPT_ECCKEY_BLOB), 64);
    return Base64Encode(point);
  }

  std::string Sign(std::string_view data) const {
    unsigned char digest[32];
    if (!Digest(data, digest)) return {};
    unsigned char sig[64];
    ULONG size = 0;
    if (BCryptSignHash(m_key, nullptr, digest, sizeof digest, sig, sizeof sig, &size, 0) < 0 ||
        size != sizeof sig)
      return {};
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
  }

  std::string Manifest(const std::string& version, const std::string& kind,
                       const std::string& name, std::string_view bytes,
                       bool mandatory = false) const {
    const std::string head = "TarvoxAssist update manifest 1\nVersion=" + version +
                             "\nKind=" + kind + "\nName=" + name +
                             "\nSize=" + std::to_string(bytes.size()) +
                             "\nSHA256=" + Sha256Hex(bytes) +
                             "\nMandatory=" + (mandatory ? "1" : "0") + "\n";
    return head + "Signature=" + Base64Encode(Sign(head)) + "\n";
  }

  static std::string Sha256Hex(std::string_view bytes) {
    Sha256Stream sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.FinishHex();
  }

 private:
  static bool Digest(std::string_view data, unsigned char (&digest)[32]) {
    const std::string hex = Sha256Hex(data);
    if (hex.size() != 64) return false;
    for (size_t i = 0; i < 32; ++i)
      digest[i] = static_cast<unsigned char>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    return true;
  }

  BCRYPT_ALG_HANDLE m_alg = nullptr;
  BCRYPT_KEY_HANDLE m_key = nullptr;
};

}  // namespace tarvox::test
