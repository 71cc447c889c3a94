/*
 * Computes MD5 digests, either piece by piece through the Md5 class or in one call. update gathers
 * bytes into a 64-byte buffer and hands each full block to transform, which mixes it into the
 * four-word state. finish pads the stream, appends its bit length and reads the digest out of that
 * state. Md5Digest, MakeSign and Md5HexOfFile wrap this sequence for a buffer, a string and a
 * file, and Md5Hex turns the 16 bytes into text. An Md5 object keeps m_state, m_length and
 * m_buffer between calls, so finish is the last call made on an object.
 */
#include "core/md5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvox {
namespace {

constexpr uint32_t kInit[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step shift amounts and sine-derived constants of the four rounds.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// Deleter for unique_ptr, so the file read by Md5HexOfFile is closed on every return path.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// n comes from kShift and lies between 4 and 23, so neither shift reaches 32 bits.
constexpr uint32_t RotateLeft(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

}  // namespace

Md5::Md5() : m_state{kInit[0], kInit[1], kInit[2], kInit[3]} {}

void Md5::transform(const unsigned char* block) {
  uint32_t x[16];
  // Words are read little-endian whatever the host's byte order: the bytes 01 02 03 04 give
  // 0x04030201.
  for (size_t i = 0; i < 16; ++i) {
    x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<uint32_t>(block[i * 4 + 2]) << 16) |
           (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  }
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  // Each quarter of the 64 steps has its own mixing function and its own rule for the message word
  // index g; for example, step 17 uses g = (5*17+1) % 16 = 6.
  for (size_t i = 0; i < 64; ++i) {
    uint32_t f;
    size_t g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The four working words move one place per step, and the newly computed value enters at b.
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added to the state rather than replacing it, which chains this block
  // onto all earlier ones.
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void Md5::update(const void* data, size_t length) {
  const auto* in = static_cast<const unsigned char*>(data);
  // This is the number of bytes already waiting in m_buffer, taken from the count before it is
  // raised. For example, with 60 waiting and 10 new, 4 bytes complete the buffer, it is
  // transformed, and the other 6 go to the buffer's start.
  size_t used = static_cast<size_t>(m_length % 64);
  m_length += length;
  if (used > 0) {
    const size_t take = std::min(length, 64 - used);
    std::memcpy(m_buffer.data() + used, in, take);
    used += take;
    in += take;
    length -= take;
    if (used < 64) return;
    transform(m_buffer.data());
  }
  // Full blocks are transformed straight from the caller's memory, with no copy.
  for (; length >= 64; in += 64, length -= 64) transform(in);
  if (length > 0) std::memcpy(m_buffer.data(), in, length);
}

Md5Bytes Md5::finish() {
  // The bit length is taken before padding, because the padding calls to update also raise
  // m_length.
  const uint64_t bits = m_length * 8;
  static constexpr unsigned char kPad[64] = {0x80};
  const size_t used = static_cast<size_t>(m_length % 64);
  // The padding is 0x80 followed by zeros, up to 56 bytes modulo 64, which leaves room for the
  // 8-byte length. For example, 3 bytes fed get 53 bytes of padding (one block), and 60 bytes fed
  // get 60 (two blocks).
  update(kPad, used < 56 ? 56 - used : 120 - used);
  unsigned char tail[8];
  for (size_t i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (8 * i));
  update(tail, sizeof tail);
  Md5Bytes out;
  // Each state word is written low byte first.
  for (size_t i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(m_state[i / 4] >> (8 * (i % 4)));
  return out;
}

Md5Bytes Md5Digest(const void* data, size_t length) {
  Md5 md5;
  md5.update(data, length);
  return md5.finish();
}

std::string Md5Hex(const Md5Bytes& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const unsigned char b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string MakeSign(std::string_view text) { return Md5Hex(Md5Digest(text)); }

std::optional<std::string> Md5HexOfFile(const std::string& path) {
  // The "e" mode flag asks glibc for close-on-exec, so programs started later do not inherit the
  // handle.
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return std::nullopt;
  Md5 md5;
  unsigned char buf[1024];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) md5.update(buf, n);
  // A read error (a folder, an I/O fault) must not pass as the digest of a
  // shorter file.
  if (std::ferror(file.get())) return std::nullopt;
  return Md5Hex(md5.finish());
}

}  // namespace tarvox
