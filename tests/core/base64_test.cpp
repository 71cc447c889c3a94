/*
 * Checks Base64Encode and Base64Decode against the RFC 4648 vectors, round-trips random data of
 * every length from 0 to 200 bytes with and without a trailing zero byte, and lists texts the
 * decoder must refuse with nullopt.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include "core/openssl_oracle.h"

namespace tarvox {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain);
  }
  // Both extra characters of the alphabet.
  EXPECT_EQ(Base64Encode("\xFB\xFF\xBF"), "+/+/");
}

// Decoding gives back exactly the encoded bytes: never a padding zero more,
// never a real trailing zero less.
TEST(Base64, RoundTripsKeepExactLength) {
  std::mt19937 rng(4648);
  for (size_t n = 0; n <= 200; ++n) {
    for (const bool zeroLast : {false, true}) {
      std::string data = test::RandomBytes(rng, n);
      if (zeroLast && n > 0) data.back() = '\0';
      const std::string text = Base64Encode(data);
      // Four characters per started group of three bytes: 16 bytes give (18/3)*4 = 24.
      ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
      ASSERT_EQ(Base64Decode(text), data) << "length " << n;
    }
  }
  const std::string block(16, '\0');
  const std::string text = Base64Encode(block);
  EXPECT_EQ(text.size(), 24u);
  // 16 bytes are five full groups plus one byte, so the last group ends in two '='.
  EXPECT_EQ(text.substr(22), "==");
  EXPECT_EQ(Base64Decode(text), block);
}

TEST(Base64, RefusesMalformedText) {
  // Refused: lengths not a multiple of four, '=' anywhere but the end, two padded groups,
  // whitespace, and characters outside the alphabet.
  for (const char* bad : {"Zg=", "Zg", "Z===", "=Zg=", "Zg==Zm8=", "Zm9v\n", "Zm 9", "Zm-v", "Zm=v"})
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tarvox
