/*
 * Derives stable adapter names from interface names as version-5 UUIDs, using its own small SHA-1
 * to feed NameBasedUuid, and parses dotted-quad IPv4 text. Sha1 is used once per name: update with
 * the namespace, update with the name, then finish, after which the object is spent.
 * AdapterGuidName wraps the UUID in braces to give the 38 characters that AdapterGuidPart cuts
 * from the end of a longer stored name.
 */
#include <cstdio>
#include <cstring>

#include "platform/adapters.h"

namespace tarvox {
namespace {

// SHA-1 (FIPS 180-4), only for name-based UUIDs: no secrecy rests on it.
class Sha1 {
 public:
  void update(const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      m_block[m_used++] = data[i];
      if (m_used == m_block.size()) compress();
    }
    // Counts the bits of the message. finish reads the count before padding, because the padding
    // must not count toward the length.
    m_bits += static_cast<uint64_t>(len) * 8;
  }

  std::array<uint8_t, 20> finish() {
    const uint64_t bits = m_bits;
    const uint8_t pad = 0x80;
    update(&pad, 1);
    // Zero bytes up to position 56 leave room for the 8-byte length. When the 0x80 byte lands at
    // 56 or later, this padding runs through one compression and continues in a fresh block.
    const uint8_t zero = 0;
    while (m_used != 56) update(&zero, 1);
    for (int i = 7; i >= 0; --i) {
      const auto b = static_cast<uint8_t>(bits >> (i * 8));
      update(&b, 1);
    }
    std::array<uint8_t, 20> out{};
    for (size_t i = 0; i < 5; ++i)
      for (size_t j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<uint8_t>(m_h[i] >> (24 - 8 * j));
    return out;
  }

 private:
  static uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

  void compress() {
    uint32_t w[80];
    for (size_t i = 0; i < 16; ++i)
      w[i] = (uint32_t{m_block[i * 4]} << 24) | (uint32_t{m_block[i * 4 + 1]} << 16) |
             (uint32_t{m_block[i * 4 + 2]} << 8) | uint32_t{m_block[i * 4 + 3]};
    for (size_t i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3], e = m_h[4];
    for (size_t i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rol(b, 30);
      b = a;
      a = t;
    }
    m_h[0] += a;
    m_h[1] += b;
    m_h[2] += c;
    m_h[3] += d;
    m_h[4] += e;
    m_used = 0;
  }

  std::array<uint32_t, 5> m_h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<uint8_t, 64> m_block{};
  size_t m_used = 0;
  uint64_t m_bits = 0;
};

// Our own namespace for adapter names, so they never collide with UUIDs that
// other software derives from interface names.
constexpr std::array<uint8_t, 16> kAdapterNamespace = {0x3f, 0x1c, 0x9d, 0x2e, 0x7a, 0x4b,
                                                       0x4c, 0x8e, 0x9b, 0x1d, 0x5e, 0x6f,
                                                       0x7a, 0x8b, 0x9c, 0x0d};

}  // namespace

std::string NameBasedUuid(const std::array<uint8_t, 16>& nameSpace, std::string_view name) {
  Sha1 sha;
  sha.update(nameSpace.data(), nameSpace.size());
  sha.update(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  const auto digest = sha.finish();
  std::array<uint8_t, 16> u{};
  std::memcpy(u.data(), digest.data(), u.size());
  // Only the first 16 of the 20 digest bytes are kept; the top nibble of byte 6 becomes 5, and the
  // top two bits of byte 8 become 10.
  u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x50);  // version 5
  u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Room for 32 hex digits, 4 hyphens and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0], u[1],
                u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14],
                u[15]);
  return text;
}

std::string AdapterGuidName(std::string_view interfaceName) {
  return "{" + NameBasedUuid(kAdapterNamespace, interfaceName) + "}";
}

std::string_view AdapterGuidPart(std::string_view storedName) {
  if (storedName.size() <= kAdapterNameLength) return storedName;
  // A 45-character stored name keeps its last 38 characters, from index 7 to the end, where the
  // braced GUID sits.
  return storedName.substr(storedName.size() - kAdapterNameLength);
}

uint32_t ParseIpv4(std::string_view text) {
  // Four decimal parts of at most three digits, each below 256, nothing else
  // (no octal, no shortened forms): what inet_pton accepts for AF_INET.
  std::array<uint8_t, 4> parts{};
  size_t part = 0;
  size_t digits = 0;
  unsigned value = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      // A second digit after a 0 is refused, so "01" fails while "0" and "10" pass.
      if (digits == 1 && value == 0) return 0;  // leading zero
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (++digits > 3 || value > 255) return 0;
    } else if (c == '.') {
      // An empty part, as in "1..2.3", or a fifth part gives 0.
      if (digits == 0 || part == parts.size()) return 0;
      parts[part++] = static_cast<uint8_t>(value);
      digits = 0;
      value = 0;
    } else {
      return 0;
    }
  }
  if (part != parts.size()) return 0;
  // Network order: the first part is the first byte in memory.
  uint32_t a = 0;
  std::memcpy(&a, parts.data(), sizeof a);
  return a;
}

}  // namespace tarvox
