#include "core/aes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/md5.h"
#include "core/openssl_oracle.h"

namespace tarvox {
namespace {

const std::string kKey = DeploySettings{}.portalDataKey;
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

TEST(CBm53AES, Fips197Examples) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      // Appendix C.1 and the worked example of Appendix B.
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
       "69C4E0D86A7B0430D8CDB78070B4C55A"},
      {"2B7E151628AED2A6ABF7158809CF4F3C", "3243F6A8885A308D313198A2E0370734",
       "3925841D02DC09FBDC118597196A0B32"},
  };
  for (const auto& c : cases) {
    const CBm53AES aes(HexToBytes(c.key));
    ASSERT_TRUE(aes.valid());
    std::string block = HexToBytes(c.plain);
    aes.encryptBlock(reinterpret_cast<unsigned char*>(block.data()));
    EXPECT_EQ(BytesToHex(block), c.cipher);
    aes.decryptBlock(reinterpret_cast<unsigned char*>(block.data()));
    EXPECT_EQ(BytesToHex(block), c.plain);
  }
}

TEST(CBm53AES, EcbMatchesOpenSslOnRandomKeysAndLengths) {
  std::mt19937 rng(197);
  for (size_t n = 0; n <= 300; ++n) {
    const std::string key = test::RandomBytes(rng, 16);
    const std::string plain = test::RandomBytes(rng, n);
    const CBm53AES aes(key);
    const auto cipher = aes.encrypt(plain);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 16 * (n / 16 + 1));
    ASSERT_EQ(*cipher, test::OracleAesEcb(key, plain, true)) << "length " << n;
    // The inverse cipher on OpenSSL's blocks gives the padded text back.
    const size_t pad = 16 - n % 16;
    ASSERT_EQ(aes.decryptBlocks(test::OracleAesEcb(key, plain, true)),
              plain + std::string(pad, static_cast<char>(pad)));
  }
}

TEST(CBm53AES, PaddingAndRefusals) {
  const CBm53AES aes(kKey);
  // An empty text is one block of sixteen bytes of value 16.
  EXPECT_EQ(aes.decryptBlocks(*aes.encrypt("")), std::string(16, '\x10'));
  EXPECT_EQ(aes.decrypt(*aes.encrypt("")), "");
  // A multiple of 16 gets a whole block of padding.
  EXPECT_EQ(aes.encrypt("0123456789abcdef")->size(), 32u);

  EXPECT_EQ(aes.decryptBlocks(std::string(15, 'x')), std::nullopt);
  EXPECT_EQ(aes.decryptBlocks(std::string(17, 'x')), std::nullopt);
  for (const char* badKey : {"", "short", "seventeen chars!!"}) {
    const CBm53AES bad(badKey);
    EXPECT_FALSE(bad.valid());
    EXPECT_EQ(bad.encrypt("text"), std::nullopt);
    EXPECT_EQ(bad.decrypt(std::string(16, 'x')), std::nullopt);
  }
}

// A parameter-string-like text: printable ASCII, separators, spaces and
// GBK bytes.
std::string RandomParams(std::mt19937& rng, size_t n) {
  static const std::string kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&=%+/ .:-_~\xD6\xD0\xCE\xC4";
  std::uniform_int_distribution<size_t> pick(0, kChars.size() - 1);
  std::string s(n, ' ');
  for (auto& c : s) c = kChars[pick(rng)];
  return s;
}

// What the server holds of a protected form value: its form parser has
// undone one of the two URL encodings. Replies come back encoded once.
std::string AsReceived(const std::string& formValue) { return UrlDecode(formValue); }

// Letters, digits, and %25 escapes of '+', '/' and '=' only.
bool OnlyLettersDigitsAndDoubleEscapes(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::isalnum(static_cast<unsigned char>(text[i]))) continue;
    const std::string escape = text.substr(i, 5);
    if (escape != "%252B" && escape != "%252F" && escape != "%253D") return false;
    i += 4;
  }
  return true;
}

TEST(ProtectData, RoundTripsEveryLengthAndMatchesOpenSsl) {
  std::mt19937 rng(33);
  for (size_t n = 0; n <= 1000; ++n) {
    const std::string params = RandomParams(rng, n);
    const auto text = ProtectData(params, kKey, kUnbounded);
    ASSERT_TRUE(text) << "length " << n;
    // Two URL encodings leave no '+', '/' or '=': only letters, digits and
    // %25 escapes of exactly those three.
    ASSERT_TRUE(OnlyLettersDigitsAndDoubleEscapes(*text)) << *text;
    // Undone by hand, it is Base64 of OpenSSL's AES-128-ECB of the text.
    ASSERT_EQ(UrlDecode(UrlDecode(*text)), Base64Encode(test::OracleAesEcb(kKey, params, true)));
    ASSERT_EQ(UnprotectData(AsReceived(*text), kKey), params) << "length " << n;
  }
}

TEST(ProtectData, SixteenCharactersMakeTwoBlocks) {
  const auto text = ProtectData("0123456789abcdef", kKey);
  ASSERT_TRUE(text);
  const std::string base64 = UrlDecode(UrlDecode(*text));
  EXPECT_EQ(base64.size(), 44u);
  EXPECT_EQ(Base64Decode(base64)->size(), 32u);
}

TEST(ProtectData, CipherEndingInZeroByteRoundTrips) {
  std::mt19937 rng(0);
  const CBm53AES aes(kKey);
  std::string params;
  for (int tries = 0; tries < 100000; ++tries) {
    params = RandomParams(rng, 16 + static_cast<size_t>(tries % 20));
    if (aes.encrypt(params)->back() == '\0') break;
  }
  ASSERT_EQ(aes.encrypt(params)->back(), '\0');
  EXPECT_EQ(UnprotectData(AsReceived(*ProtectData(params, kKey)), kKey), params);
}

// The protected text must fit its 1023-character field and the form body
// its 1023 characters; a longer one is refused, never cut.
TEST(ProtectData, RefusesWhatDoesNotFit) {
  std::mt19937 rng(1024);
  bool sawRefusal = false;
  for (size_t n = 0; n <= 1000; n += 7) {
    const std::string params = RandomParams(rng, n);
    const std::string full = *ProtectData(params, kKey, kUnbounded);
    const auto bounded = ProtectData(params, kKey);
    if (full.size() <= kProtectedDataCapacity - 1) {
      EXPECT_EQ(bounded, full);
    } else {
      EXPECT_EQ(bounded, std::nullopt) << n;
      sawRefusal = true;
    }
    const auto body = ProtectedFormBody(params, kKey);
    if (full.size() + 5 <= kProtectedBodyCapacity - 1) {
      EXPECT_EQ(body, "data=" + full);
    } else {
      EXPECT_EQ(body, std::nullopt) << n;
    }
  }
  EXPECT_TRUE(sawRefusal);
  // A typical login body fits.
  EXPECT_TRUE(ProtectedFormBody(RandomParams(rng, 300), kKey));
  EXPECT_EQ(ProtectData("x", "not sixteen"), std::nullopt);
}

TEST(UnprotectData, ReadsServerRepliesAndRefusesBrokenOnes) {
  const std::string json = R"({"resultCode":0,"resultMsg":"成功","data":{}})";
  const std::string cipher = test::OracleAesEcb(kKey, json, true);
  // A reply's data is URL-encoded once.
  EXPECT_EQ(UnprotectData(UrlEncode(Base64Encode(cipher)), kKey), json);

  // Zero padding instead of the usual kind: the text ends at the first zero.
  std::string zeroPadded = json;
  zeroPadded.resize((json.size() / 16 + 1) * 16, '\0');
  EXPECT_EQ(
      UnprotectData(UrlEncode(Base64Encode(test::OracleAesEcb(kKey, zeroPadded, true, false))), kKey),
      json);

  const std::pair<std::string, const char*> refused[] = {
      {"", "empty"},
      {"not base64!", "not Base64"},
      {UrlEncode(Base64Encode(cipher.substr(0, 15))), "less than a block"},
      {UrlEncode(Base64Encode(cipher + "x")), "not whole blocks"},
  };
  for (const auto& [text, why] : refused) EXPECT_EQ(UnprotectData(text, kKey), std::nullopt) << why;
  const std::string good = UrlEncode(Base64Encode(cipher));
  EXPECT_EQ(UnprotectData(good, "short key"), std::nullopt);
  // Another key gives something, but not the text.
  EXPECT_NE(UnprotectData(good, "0000000000000000"), json);
}

// Both engine threads and the diagnosis worker protect, sign and convert at
// the same time; nothing may be shared between the calls.
TEST(ProtectData, ConcurrentCallsShareNothing) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < 200; ++i) {
        const std::string params = RandomParams(rng, static_cast<size_t>(i));
        const auto text = ProtectData(params, kKey);
        if (!text || UnprotectData(AsReceived(*text), kKey) != params) ++failures[t];
        if (MakeSign(params) != test::OracleMd5Hex(params)) ++failures[t];
        if (ConvertCodePage("认证成功", "UTF-8", "GBK") != "\xC8\xCF\xD6\xA4\xB3\xC9\xB9\xA6")
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tarvox
