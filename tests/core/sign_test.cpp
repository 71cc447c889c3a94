/*
 * Checks how request fields become a signed form body. BuildSignString sorts the pairs by name and
 * adds the key in one of two styles. BuildSignedBody form-encodes the same pairs and appends, as
 * sign, the MD5 hex of that sign string. Its logText hides secret fields. Each digest is compared
 * with test::OracleMd5Hex over a string built by hand, and the two link signatures are checked at
 * the end.
 */
#include "core/sign.h"

#include <gtest/gtest.h>

#include "core/deploy.h"
#include "core/openssl_oracle.h"

namespace tarvox {
namespace {

// Every key comes from default-constructed settings, so the expectations follow whatever keys
// DeploySettings carries.
const DeploySettings kDeploy;

TEST(Sign, QueryAuthStateSignsPairsFollowedDirectlyByTheKey) {
  // Given out of order on purpose: the builder sorts by name.
  const RequestFields fields = {
      {"userName", "13800000000"}, {"timestamp", "1462345678"}, {"userIp", "10.1.2.3"}};
  // Portal style puts the key right after the last value, with no & or name before it.
  const std::string expectedSignString =
      "timestamp=1462345678&userIp=10.1.2.3&userName=13800000000" + kDeploy.portalSignKey;
  EXPECT_EQ(BuildSignString(fields, SignStyle::Portal, kDeploy.portalSignKey), expectedSignString);

  const SignedBody body = BuildSignedBody(fields, SignStyle::Portal, kDeploy.portalSignKey);
  // No value here needs form encoding, so the body is the sorted pairs, then &sign= and the digest
  // of the sign string.
  EXPECT_EQ(body.body, "timestamp=1462345678&userIp=10.1.2.3&userName=13800000000&sign=" +
                           test::OracleMd5Hex(expectedSignString));
  // With no field marked secret, the log text is the whole body, sign included.
  EXPECT_EQ(body.logText, body.body);
}

TEST(Sign, AuthLoginWithoutApMacStartsWithAppUuidAndKeepsPasswordRawInSign) {
  const std::string password = "p&ss=w 0%+";
  // Fields set to std::nullopt (apMac, nasIp, ssid, vlan) appear in neither text; the third member
  // true marks passwd as secret.
  const RequestFields fields = {
      {"apMac", std::nullopt},
      {"appUuid", "0F8E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B"},
      {"nasIp", std::nullopt},
      {"nasName", "nas-01"},
      {"passwd", password, true},
      {"ssid", std::nullopt},
      {"staModel", "Debian GNU/Linux 12"},
      {"staType", "pc"},
      {"timestamp", "1462345678"},
      {"userIp", "10.1.2.3"},
      {"userMac", "001a2bc3d4ff"},
      {"userName", "user"},
      {"vlan", std::nullopt},
  };
  // The sign is computed over raw values, so the password's &, = and blank enter the hash
  // unencoded.
  const std::string pairsRaw =
      "appUuid=0F8E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B&nasName=nas-01&passwd=" + password +
      "&staModel=Debian GNU/Linux 12&staType=pc&timestamp=1462345678&userIp=10.1.2.3"
      "&userMac=001a2bc3d4ff&userName=user";
  EXPECT_EQ(BuildSignString(fields, SignStyle::Portal, kDeploy.portalSignKey),
            pairsRaw + kDeploy.portalSignKey);

  const SignedBody body = BuildSignedBody(fields, SignStyle::Portal, kDeploy.portalSignKey);
  const std::string sign = test::OracleMd5Hex(pairsRaw + kDeploy.portalSignKey);
  // Only the body is form-encoded: & becomes %26, = %3D, a blank +, % %25 and + %2B, while the
  // slash in staModel stays.
  EXPECT_EQ(body.body,
            "appUuid=0F8E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B&nasName=nas-01"
            "&passwd=p%26ss%3Dw+0%25%2B&staModel=Debian+GNU/Linux+12&staType=pc"
            "&timestamp=1462345678&userIp=10.1.2.3&userMac=001a2bc3d4ff&userName=user&sign=" +
                sign);
  // The log never sees the password, nor the sign over it (hashing guesses
  // with the site key would find the password); the key is in neither text.
  EXPECT_NE(body.logText.find("&passwd=&staModel="), std::string::npos);
  EXPECT_EQ(body.logText.find("p%26ss"), std::string::npos);
  EXPECT_EQ(body.logText.find(sign), std::string::npos);
  EXPECT_EQ(body.logText.substr(body.logText.rfind('&')), "&sign=<hidden>");
  EXPECT_EQ(body.body.find(kDeploy.portalSignKey), std::string::npos);
}

// Names sort by byte value: 'Z' precedes every lowercase letter, and apMac precedes appUuid
// because 'M' is below 'p'; the key K is glued on, giving uK.
TEST(Sign, UpperCaseNamesSortFirst) {
  const RequestFields fields = {{"appUuid", "u"}, {"apMac", "m"}, {"Zeta", "z"}, {"alpha", "a"}};
  EXPECT_EQ(BuildSignString(fields, SignStyle::Portal, "K"), "Zeta=z&alpha=a&apMac=m&appUuid=uK");
}

TEST(Sign, GameLineAppendsKeyPairToSignButNotToBody) {
  const RequestFields fields = {
      {"gw_id", "GW0001"},
      {"terminal_ip", "10.1.2.3"},
      {"terminal_mac", "00:1A:2B:C3:D4:FF"},
      {"terminal_network_type", "1"},
      {"terminal_os_type", "3"},
      {"timestamp", "1462345678"},
  };
  const std::string pairs =
      "gw_id=GW0001&terminal_ip=10.1.2.3&terminal_mac=00:1A:2B:C3:D4:FF"
      "&terminal_network_type=1&terminal_os_type=3&timestamp=1462345678";
  const std::string signString = BuildSignString(fields, SignStyle::Game, kDeploy.gameSignKey);
  // Game style joins the key as one more pair, &key= plus the key, after the sorted fields.
  EXPECT_EQ(signString, pairs + "&key=" + kDeploy.gameSignKey);

  const SignedBody body = BuildSignedBody(fields, SignStyle::Game, kDeploy.gameSignKey);
  EXPECT_EQ(body.body, "gw_id=GW0001&terminal_ip=10.1.2.3&terminal_mac=00:1A:2B:C3:D4:FF"
                       "&terminal_network_type=1&terminal_os_type=3&timestamp=1462345678&sign=" +
                           test::OracleMd5Hex(signString));
  // The key pair exists only inside the hashed string.
  EXPECT_EQ(body.body.find("key="), std::string::npos);
}

TEST(Sign, LinkSignatures) {
  EXPECT_EQ(MakeStatLinkSign(kDeploy.statSignKey, "GW0001", "user"),
            test::OracleMd5Hex(kDeploy.statSignKey + "GW0001user"));
  // An empty gateway id simply drops out of the concatenation.
  EXPECT_EQ(MakeStatLinkSign(kDeploy.statSignKey, "", "user"),
            test::OracleMd5Hex(kDeploy.statSignKey + "user"));
  // With both ids empty no hash is made and the sign is empty.
  EXPECT_EQ(MakeStatLinkSign(kDeploy.statSignKey, "", ""), "");

  const CompleteDataSign link = MakeCompleteDataSign(kDeploy.portalSignKey, "user");
  EXPECT_EQ(link.user, test::OracleMd5Hex("user"));
  // The sign is 8 hex characters from offset 12 of the MD5 hex over the key, four bars, the hashed
  // user and two bars.
  EXPECT_EQ(link.sign,
            test::OracleMd5Hex(kDeploy.portalSignKey + "||||" + link.user + "||").substr(12, 8));
}

}  // namespace
}  // namespace tarvox
