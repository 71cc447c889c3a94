/*
 * Wraps OpenSSL's EVP interface so tests can compare the project's own MD5 and AES-128-ECB code
 * against a reference result. It also offers a seeded generator for random input bytes. Each
 * cipher and digest helper returns an empty string when OpenSSL reports failure.
 */
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace tarvox::test {

// MD5 and AES-128-ECB from OpenSSL, the reference our own code must match.
inline std::string OracleMd5(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest writes the raw digest and sets len to its size, 16 for MD5.
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(md), len);
}

inline std::string OracleMd5Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : OracleMd5(bytes)) {
    // High nibble first, then low, in lower case, so a byte of value 171 gives "ab".
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// ECB with PKCS#7 padding when `pad`; without it the input must be whole blocks.
inline std::string OracleAesEcb(std::string_view key, std::string_view in, bool encrypt,
                                bool pad = true) {
  // The deleter frees the context on every return path, including both failure returns.
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                        reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                        encrypt ? 1 : 0) != 1)
    return {};
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  // The 32 spare bytes cover the padding block that encryption may add; resize later trims to the
  // real length.
  std::string out(in.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
    return {};
  // The real output is what update wrote plus what final wrote.
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

inline std::string RandomBytes(std::mt19937& rng, size_t n) {
  // With the same seed the same bytes come out, so a failure can be reproduced.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(byte(rng));
  return s;
}

}  // namespace tarvox::test
