#include "core/md5.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/openssl_oracle.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeSign(c.input), c.digest) << '"' << c.input << '"';
}

// Every length around the 56- and 64-byte padding edges and well past
// them, fed at once and in uneven pieces.
TEST(Md5, MatchesOpenSslOnRandomInputs) {
  std::mt19937 rng(1321);
  for (size_t n = 0; n <= 1100; n += (n < 300 ? 1 : 37)) {
    const std::string data = test::RandomBytes(rng, n);
    const std::string expected = test::OracleMd5(data);
    const Md5Bytes whole = Md5Digest(data);
    ASSERT_EQ(std::string(whole.begin(), whole.end()), expected) << "length " << n;

    Md5 pieces;
    std::uniform_int_distribution<size_t> cut(0, 70);
    for (size_t pos = 0; pos < n;) {
      const size_t take = std::min(n - pos, cut(rng));
      pieces.update(data.data() + pos, take);
      pos += take;
    }
    const Md5Bytes split = pieces.finish();
    ASSERT_EQ(std::string(split.begin(), split.end()), expected) << "length " << n;
  }
}

TEST(Md5, SignIsLowerCaseHexOfTheTextBytesOnly) {
  // Bytes past a zero, and high bytes of GBK text, are part of the message.
  const std::string text("a\0b\xD6\xD0", 5);
  EXPECT_EQ(MakeSign(text), test::OracleMd5Hex(text));
  EXPECT_EQ(MakeSign(text).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Md5, HexOfFile) {
  test::TempDir dir;
  std::mt19937 rng(7);
  // Sizes around the 1024-byte read.
  for (const size_t n : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{5000}}) {
    const std::string data = test::RandomBytes(rng, n);
    const std::string path = dir.file("f" + std::to_string(n));
    test::WriteAll(path, data);
    EXPECT_EQ(Md5HexOfFile(path), test::OracleMd5Hex(data)) << n;
  }
  EXPECT_EQ(Md5HexOfFile(dir.file("missing")), std::nullopt);
  // A folder opens but cannot be read: no digest, not that of an empty file.
  EXPECT_EQ(Md5HexOfFile(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace tarvox
