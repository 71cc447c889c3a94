#include "core/encoding.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <clocale>

namespace tarvox {
namespace {

TEST(UrlEncode, EscapesAllButUnreservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a+b"},
      {"+", "%2B"},
      {"/", "%2F"},
      {"=", "%3D"},
      {"&%", "%26%25"},
      {"-_.~", "-_.~"},
      {"AZaz09", "AZaz09"},
      {"\xD6\xD0\xCE\xC4", "%D6%D0%CE%C4"},  // GBK "中文": one escape per byte
      {std::string("\0\x7F", 2), "%00%7F"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(UrlEncode(plain), encoded);
    EXPECT_EQ(UrlDecode(encoded), plain);
  }
}

TEST(UrlDecode, AcceptsEitherCaseAndKeepsStrayPercents) {
  const std::pair<const char*, const char*> cases[] = {
      {"%2b%2B", "++"}, {"%", "%"},     {"%4", "%4"},     {"%4g", "%4g"},
      {"100%", "100%"}, {"%%41", "%A"}, {"a+b+", "a b "}, {"%252B", "%2B"},
  };
  for (const auto& [encoded, plain] : cases) EXPECT_EQ(UrlDecode(encoded), plain) << encoded;
}

TEST(UrlEncode, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string encoded = UrlEncode(all);
  EXPECT_EQ(encoded.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~+%"),
            std::string::npos);
  EXPECT_EQ(UrlDecode(encoded), all);
}

TEST(EncodeFormValue, EscapesOnlyWhatChangesHowAValueSplitsOrDecodes) {
  const std::pair<std::string, std::string> cases[] = {
      // Left byte for byte: small gateways split without decoding.
      {"02:54:56:00:00:01", "02:54:56:00:00:01"},
      {"10.1.2.3", "10.1.2.3"},
      {"-._~:/@,;!*()'$", "-._~:/@,;!*()'$"},
      {"AZaz09", "AZaz09"},
      // Escaped: separators, what decoding would change, blanks, controls,
      // bytes above 0x7E (the Base64 proof's '+', a password's '&').
      {"a&b=c", "a%26b%3Dc"},
      {"+%#", "%2B%25%23"},
      {"a b", "a+b"},
      {std::string("\t\n\0\x1F\x7F", 5), "%09%0A%00%1F%7F"},
      {"\xD6\xD0\xCE\xC4", "%D6%D0%CE%C4"},
      {"'Debian GNU/Linux 12, 64-bit'", "'Debian+GNU/Linux+12,+64-bit'"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(EncodeFormValue(plain), encoded) << plain;
    EXPECT_EQ(UrlDecode(encoded), plain) << plain;
  }
  // Every byte survives a round trip, and nothing that splits a form is left.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string encoded = EncodeFormValue(all);
  EXPECT_EQ(UrlDecode(encoded), all);
  EXPECT_EQ(encoded.find_first_of("&=# "), std::string::npos);
}

TEST(Hex, UpperCaseOutAndEitherCaseIn) {
  EXPECT_EQ(BytesToHex(std::string("\x00\x1F\xA0\xFF", 4)), "001FA0FF");
  EXPECT_EQ(HexToBytes("001fA0Ff"), std::string("\x00\x1F\xA0\xFF", 4));
  // Reading stops at the first character that does not complete a pair.
  EXPECT_EQ(HexToBytes("41424g43"), "AB");
  EXPECT_EQ(HexToBytes("414"), "A");
  EXPECT_EQ(HexToBytes("x41"), "");
}

TEST(CodePage, ConvertsBetweenUtf8AndGbk) {
  const std::string utf8 = "认证成功";
  const std::string gbk = "\xC8\xCF\xD6\xA4\xB3\xC9\xB9\xA6";
  EXPECT_EQ(ConvertCodePage(utf8, "UTF-8", "GBK"), gbk);
  EXPECT_EQ(ConvertCodePage(gbk, "GBK", "UTF-8"), utf8);
  EXPECT_EQ(ConvertCodePage("plain ascii", "UTF-8", "GBK"), "plain ascii");
}

TEST(CodePage, UnconvertibleAndBrokenCharactersBecomeOneQuestionMarkEach) {
  // An emoji has no GBK form; a stray continuation byte and a cut-off
  // three-byte sequence are broken input.
  EXPECT_EQ(ConvertCodePage("a\xF0\x9F\x98\x80" "b", "UTF-8", "GBK"), "a?b");
  EXPECT_EQ(ConvertCodePage("a\x80" "b", "UTF-8", "GBK"), "a?b");
  EXPECT_EQ(ConvertCodePage("ab\xE8\xAE", "UTF-8", "GBK"), "ab?");
  EXPECT_EQ(ConvertCodePage("x\xFF", "GBK", "UTF-8"), "x?");
}

TEST(CodePage, LocaleDecidesAndPlainCLocaleCountsAsUtf8) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_EQ(LocalCodePage(), "UTF-8");
  EXPECT_EQ(Utf8ToAnsi("认证成功"), "认证成功");
  EXPECT_EQ(AnsiToUtf8("认证成功"), "认证成功");
  if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
    EXPECT_EQ(LocalCodePage(), "UTF-8");
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Formats, AddressMacAndTimeStamp) {
  EXPECT_EQ(FormatIpv4(inet_addr("10.1.200.254")), "10.1.200.254");
  EXPECT_EQ(FormatIpv4(0), "0.0.0.0");
  const unsigned char mac[6] = {0x00, 0x1A, 0x2b, 0xC3, 0xd4, 0xFF};
  EXPECT_EQ(FormatMac(mac, MacStyle::UpperColons), "00:1A:2B:C3:D4:FF");
  EXPECT_EQ(FormatMac(mac, MacStyle::LowerColons), "00:1a:2b:c3:d4:ff");
  EXPECT_EQ(FormatMac(mac, MacStyle::LowerPlain), "001a2bc3d4ff");
  EXPECT_EQ(FormatTimestamp(1462345678), "1462345678");
  // Only the low 32 bits are sent, as an unsigned number.
  EXPECT_EQ(FormatTimestamp(static_cast<std::time_t>(0x1'0000'0005LL)), "5");
  EXPECT_EQ(FormatTimestamp(static_cast<std::time_t>(0xFFFF'FFFFLL)), "4294967295");
}

}  // namespace
}  // namespace tarvox
