#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

// AES-128 (FIPS-197) for one key, with the electronic-code-book mode and
// the padding that the portal and game-line servers use. Lives for one call;
// the expanded key is wiped when it goes.
class CBm53AES {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kKeySize = 16;

  // The 16 characters of the key text are the 16 key bytes. Any other
  // length leaves the object invalid and every operation refuses.
  explicit CBm53AES(std::string_view key);
  virtual ~CBm53AES();
  CBm53AES(const CBm53AES&) = delete;
  CBm53AES& operator=(const CBm53AES&) = delete;

  bool valid() const { return m_valid; }

  // One block in place: the cipher and the inverse cipher.
  void encryptBlock(unsigned char* block) const;
  void decryptBlock(unsigned char* block) const;

  // Appends p = 16 - (n mod 16) bytes of value p, then encrypts block by
  // block: the result is 16 * (n / 16 + 1) bytes.
  std::optional<std::string> encrypt(std::string_view plain) const;
  // Whole blocks only (nullopt for any other length); no padding removed.
  std::optional<std::string> decryptBlocks(std::string_view cipher) const;
  // decryptBlocks, then the padding removed: from the end, bytes of value
  // 1 to 16 are dropped, at most 16 of them.
  std::optional<std::string> decrypt(std::string_view cipher) const;

 private:
  std::array<unsigned char, 16 * 11> m_roundKeys{};
  bool m_valid = false;
};

// Room for a protected text and its terminating zero.
inline constexpr size_t kProtectedDataCapacity = 1024;
// Room for the whole form body "data=<protected text>" and its zero.
inline constexpr size_t kProtectedBodyCapacity = 1024;

// Encrypts a signed parameter string, Base64-encodes the cipher bytes and
// URL-encodes the result twice, so that it carries no '+', '/' or '='.
// nullopt when the key is not 16 bytes or the result would not fit in
// `capacity` with its terminating zero; the request must then not be sent.
std::optional<std::string> ProtectData(std::string_view params, std::string_view key,
                                       size_t capacity = kProtectedDataCapacity);

// "data=" + ProtectData(params), refused when the body would not fit in
// kProtectedBodyCapacity with its terminating zero.
std::optional<std::string> ProtectedFormBody(std::string_view params, std::string_view key);

// The reverse for the `data` text of a protected reply: URL-decoded once,
// Base64-decoded, decrypted and unpadded, and cut at the first zero byte as
// a text is. nullopt when the key is not 16 bytes, the text is not Base64,
// or the bytes are not a non-zero number of whole blocks.
std::optional<std::string> UnprotectData(std::string_view protectedText, std::string_view key);

}  // namespace tarvox
