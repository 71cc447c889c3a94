/*
 * Implements AES-128 on a 16-byte key and the text protection built on it. The S-boxes are
 * computed at compile time. The constructor expands the key into 11 round keys, and encryptBlock
 * and decryptBlock run the rounds in place. encrypt and decrypt apply them block by block with
 * padding. ProtectData chains encryption, Base64 and two URL encodings; UnprotectData undoes one
 * URL encoding, the Base64 and the encryption, and any failure comes back as nullopt.
 */
#include "core/aes.h"

#include <cstdint>
#include <cstring>

#include "core/base64.h"
#include "core/encoding.h"
#include "core/secureerase.h"

namespace tarvox {
namespace {

using Block = unsigned char[16];

// Multiplies by x in GF(2^8): shift left, and when the top bit falls off, reduce with 0x1B; e.g.
// 0x80 becomes 0x00 ^ 0x1B = 0x1B.
constexpr uint8_t XTime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  // Shift-and-add: for each set bit of b, the current a (a times that power of x) is XORed into r;
  // e.g. 0x57 times 0x13 gives 0xFE.
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b = static_cast<uint8_t>(b >> 1);
  }
  return r;
}

// Rotates the byte left by n bits; the callers here use n from 1 to 4.
constexpr uint8_t RotL8(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

struct SBoxes {
  uint8_t forward[256];
  uint8_t inverse[256];
};

// The S-box is the multiplicative inverse in GF(2^8) followed by the affine
// map b ^ rot1(b) ^ rot2(b) ^ rot3(b) ^ rot4(b) ^ 0x63; computed here rather
// than typed in, so a mistyped entry cannot hide in a table. Inverses come
// from powers of the generator 3: the inverse of 3^i is 3^(255 - i).
constexpr SBoxes MakeSBoxes() {
  // power[i] holds 3^i and log maps each non-zero byte back to its i; since 3 generates all 255
  // non-zero elements, both tables are filled completely except log[0].
  uint8_t power[255] = {};
  uint8_t log[256] = {};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = p;
    log[p] = static_cast<uint8_t>(i);
    p = static_cast<uint8_t>(p ^ XTime(p));  // times 3
  }
  SBoxes s{};
  for (int i = 0; i < 256; ++i) {
    const auto x = static_cast<uint8_t>(i);
    // Zero has no inverse and maps to 0; the % 255 turns 255 - 0 for x = 1 into index 0, which
    // gives inverse 1.
    const uint8_t inv = x == 0 ? 0 : power[(255 - log[x]) % 255];
    const auto y = static_cast<uint8_t>(inv ^ RotL8(inv, 1) ^ RotL8(inv, 2) ^ RotL8(inv, 3) ^
                                        RotL8(inv, 4) ^ 0x63);
    s.forward[x] = y;
    // Filling inverse from the forward result makes the two boxes exact inverses, because forward
    // is a permutation.
    s.inverse[y] = x;
  }
  return s;
}
constexpr SBoxes kSBoxes = MakeSBoxes();
// Compile-time checks against known S-box entries, so any change to the generation that breaks
// them fails the build.
static_assert(kSBoxes.forward[0x00] == 0x63 && kSBoxes.forward[0x53] == 0xED);
static_assert(kSBoxes.inverse[0x63] == 0x00 && kSBoxes.inverse[0xED] == 0x53);

constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

// The state is kept in input order: byte k is row k % 4, column k / 4.
void AddRoundKey(unsigned char* s, const unsigned char* key) {
  for (size_t i = 0; i < 16; ++i) s[i] ^= key[i];
}

void SubBytes(unsigned char* s, const uint8_t* box) {
  for (size_t i = 0; i < 16; ++i) s[i] = box[s[i]];
}

// Row r moves r columns to the left (direction +1) or right (-1).
void ShiftRows(unsigned char* s, int direction) {
  // A temporary is needed because each output byte reads from another column of the same state;
  // with direction +1, row 1 of column 0 takes row 1 of column 1, and with -1 it takes row 1 of
  // column 3.
  Block t;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      const int from = (c + direction * r + 4) % 4;
      t[r + 4 * c] = s[r + 4 * from];
    }
  }
  std::memcpy(s, t, 16);
}

// Each column is copied first so every new byte uses the old values; row r gets m[0]*a[r] ^
// m[1]*a[r+1] ^ m[2]*a[r+2] ^ m[3]*a[r+3] (indices mod 4), so kMix gives the forward matrix and
// kInvMix its inverse.
void MixColumns(unsigned char* s, const uint8_t (&m)[4]) {
  for (size_t c = 0; c < 4; ++c) {
    unsigned char* col = s + 4 * c;
    const uint8_t a[4] = {col[0], col[1], col[2], col[3]};
    for (size_t r = 0; r < 4; ++r) {
      col[r] = static_cast<unsigned char>(GfMul(a[r], m[0]) ^ GfMul(a[(r + 1) % 4], m[1]) ^
                                          GfMul(a[(r + 2) % 4], m[2]) ^
                                          GfMul(a[(r + 3) % 4], m[3]));
    }
  }
}

constexpr uint8_t kMix[4] = {0x02, 0x03, 0x01, 0x01};
constexpr uint8_t kInvMix[4] = {0x0E, 0x0B, 0x0D, 0x09};

}  // namespace

CBm53AES::CBm53AES(std::string_view key) {
  // A wrong key length returns with m_valid false and the round keys all zero; encrypt and
  // decryptBlocks refuse then, while encryptBlock and decryptBlock do not check m_valid
  // themselves.
  if (key.size() != kKeySize) return;
  std::memcpy(m_roundKeys.data(), key.data(), kKeySize);
  // Expands to 44 four-byte words, 11 round keys of 16 bytes: word i is word i-4 XOR word i-1, and
  // every fourth word is first rotated, substituted and given a round constant.
  for (size_t i = 4; i < 44; ++i) {
    unsigned char word[4];
    std::memcpy(word, &m_roundKeys[(i - 1) * 4], 4);
    if (i % 4 == 0) {
      const unsigned char first = word[0];
      // Rotation by one byte and substitution happen together; kRcon[i / 4 - 1] runs from index 0
      // at word 4 to index 9 at word 40.
      word[0] = static_cast<unsigned char>(kSBoxes.forward[word[1]] ^ kRcon[i / 4 - 1]);
      word[1] = kSBoxes.forward[word[2]];
      word[2] = kSBoxes.forward[word[3]];
      word[3] = kSBoxes.forward[first];
    }
    for (size_t k = 0; k < 4; ++k)
      m_roundKeys[i * 4 + k] = static_cast<unsigned char>(m_roundKeys[(i - 4) * 4 + k] ^ word[k]);
  }
  m_valid = true;
}

CBm53AES::~CBm53AES() { SecureEraseBytes(m_roundKeys.data(), m_roundKeys.size()); }

void CBm53AES::encryptBlock(unsigned char* block) const {
  AddRoundKey(block, &m_roundKeys[0]);
  // Ten rounds follow the first key addition; the last round leaves out MixColumns, as AES
  // specifies.
  for (size_t round = 1; round <= 10; ++round) {
    SubBytes(block, kSBoxes.forward);
    ShiftRows(block, +1);
    if (round < 10) MixColumns(block, kMix);
    AddRoundKey(block, &m_roundKeys[round * 16]);
  }
}

void CBm53AES::decryptBlock(unsigned char* block) const {
  // The rounds run backward from round key 10 at offset 160. Inverse ShiftRows and inverse
  // SubBytes may come in either order. round is unsigned, so the break at 0 must come before
  // --round would wrap.
  AddRoundKey(block, &m_roundKeys[160]);
  for (size_t round = 9;; --round) {
    ShiftRows(block, -1);
    SubBytes(block, kSBoxes.inverse);
    AddRoundKey(block, &m_roundKeys[round * 16]);
    if (round == 0) break;
    MixColumns(block, kInvMix);
  }
}

std::optional<std::string> CBm53AES::encrypt(std::string_view plain) const {
  if (!m_valid) return std::nullopt;
  // pad is 1 to 16, never 0: an empty input becomes one block of sixteen bytes of value 16, and a
  // 20-byte input gets 12 bytes of value 12, 32 bytes in all.
  const size_t pad = kBlockSize - plain.size() % kBlockSize;
  std::string out(plain);
  out.append(pad, static_cast<char>(pad));
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  for (size_t i = 0; i < out.size(); i += kBlockSize) encryptBlock(bytes + i);
  return out;
}

std::optional<std::string> CBm53AES::decryptBlocks(std::string_view cipher) const {
  if (!m_valid || cipher.size() % kBlockSize != 0) return std::nullopt;
  std::string out(cipher);
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  for (size_t i = 0; i < out.size(); i += kBlockSize) decryptBlock(bytes + i);
  return out;
}

std::optional<std::string> CBm53AES::decrypt(std::string_view cipher) const {
  auto out = decryptBlocks(cipher);
  if (!out) return std::nullopt;
  // Lenient on purpose: a text never ends in such control bytes, so uneven
  // padding from a peer is taken as well.
  for (size_t n = 0; n < kBlockSize && !out->empty(); ++n) {
    // Bytes are dropped one at a time while their value is 1 to 16, whatever padding length the
    // last byte names.
    const auto last = static_cast<unsigned char>(out->back());
    if (last < 1 || last > kBlockSize) break;
    out->pop_back();
  }
  return out;
}

std::optional<std::string> ProtectData(std::string_view params, std::string_view key,
                                       size_t capacity) {
  const CBm53AES aes(key);
  const auto cipher = aes.encrypt(params);
  if (!cipher) return std::nullopt;
  // Encoding twice escapes again each escape of the first pass, so the text still reads as escapes
  // after one URL decoding.
  std::string text = UrlEncode(UrlEncode(Base64Encode(*cipher)));
  // The capacity counts the terminating zero: with 1024 the text may be at most 1023 characters.
  if (text.size() >= capacity) return std::nullopt;
  return text;
}

std::optional<std::string> ProtectedFormBody(std::string_view params, std::string_view key) {
  auto text = ProtectData(params, key);
  if (!text) return std::nullopt;
  std::string body = "data=" + *text;
  // Checked again because the 5 characters of "data=" can push a text that passed ProtectData past
  // the same limit; the text itself may be at most 1018 characters here.
  if (body.size() >= kProtectedBodyCapacity) return std::nullopt;
  return body;
}

std::optional<std::string> UnprotectData(std::string_view protectedText, std::string_view key) {
  // An empty result after Base64 is refused here, because decryptBlocks would accept zero bytes as
  // a whole number of blocks.
  const auto cipher = Base64Decode(UrlDecode(protectedText));
  if (!cipher || cipher->empty()) return std::nullopt;
  const CBm53AES aes(key);
  auto plain = aes.decrypt(*cipher);
  if (!plain) return std::nullopt;
  // Everything from the first zero byte on is dropped, as a C string would end there.
  const size_t zero = plain->find('\0');
  if (zero != std::string::npos) plain->resize(zero);
  return plain;
}

}  // namespace tarvox
