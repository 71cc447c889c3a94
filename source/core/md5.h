#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

using Md5Bytes = std::array<unsigned char, 16>;

// Incremental MD5: feed any number of pieces, then take the digest once.
class Md5 {
 public:
  Md5();
  void update(const void* data, size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Pads, appends the bit length and returns the digest; the object is spent.
  Md5Bytes finish();

 private:
  void transform(const unsigned char* block);

  std::array<uint32_t, 4> m_state;
  uint64_t m_length = 0;  // bytes fed so far
  std::array<unsigned char, 64> m_buffer{};
};

Md5Bytes Md5Digest(const void* data, size_t length);
inline Md5Bytes Md5Digest(std::string_view bytes) { return Md5Digest(bytes.data(), bytes.size()); }

// 32 lower-case hex digits of a digest.
std::string Md5Hex(const Md5Bytes& digest);

// The request signature: lower-case hex MD5 of the text's bytes.
std::string MakeSign(std::string_view text);

// Lower-case hex MD5 of a file's content; nullopt when it cannot be read.
std::optional<std::string> Md5HexOfFile(const std::string& path);

}  // namespace tarvox
