// The account links the window builds from what the engine knows.
#include "engine/login/links.h"

#include <gtest/gtest.h>

#include "core/md5.h"
#include "support/engine_fakes.h"

namespace tarvox {
namespace {

using test::Ip;

// The tests recompute each expected sign from this same key, prepended to the gateway id and
// account.
constexpr char kKey[] = "1fe81db59f0163972dd88374";

// Baseline inputs: a gateway network with a login host and a help page, but no gateway id,
// account, NAS name or terminal address.
LinkInputs Gateway() {
  LinkInputs in;
  in.loginHost = "login.tarvox.example";
  in.netType = NetKind::Gateway;
  in.statSignKey = kKey;
  in.gameHelpUrl = "http://download.tarvox.example/help/game.html";
  return in;
}

// An empty login host sends all four account links to the same placeholder page. The help link
// comes from its own input and is kept.
TEST(AccountLinks, NoServerGivesTheBuiltInPage) {
  LinkInputs in = Gateway();
  in.loginHost.clear();
  in.userName = "alice";
  const AccountLinks l = BuildAccountLinks(in);
  for (const std::string& url : {l.registerUrl, l.forgotUrl, l.rechargeUrl, l.bindUrl}) {
    EXPECT_EQ(url, "http://404.html");
  }
  EXPECT_EQ(l.gameHelpUrl, "http://download.tarvox.example/help/game.html");
}

// With neither a gateway id nor an account, the shop links carry no query at all and bindUrl
// carries no sign.
TEST(AccountLinks, NothingKnownGivesBareShopLinksWithoutSign) {
  const AccountLinks l = BuildAccountLinks(Gateway());
  EXPECT_EQ(l.registerUrl,
            "http://login.tarvox.example/cmps/admin.php/api/pcregister/login?flag=1");
  EXPECT_EQ(l.forgotUrl,
            "http://login.tarvox.example/cmps/admin.php/api/pcregister/login?flag=2&phone=");
  EXPECT_EQ(l.rechargeUrl, "http://login.tarvox.example/shop/wifi/charge");
  EXPECT_EQ(l.bindUrl, "http://login.tarvox.example/shop/bdaccount/index");
}

// The query puts gw_id before name and skips whichever is empty. Only bindUrl appends a sign: the
// MD5 hex of key, gatewayId and account joined with no separators.
TEST(AccountLinks, GatewayAndAccountAreSigned) {
  struct Case {
    std::string gatewayId;
    std::string account;
    std::string query;
  };
  const Case cases[] = {
      {"TVGW-0001", "alice", "?gw_id=TVGW-0001&name=alice"},
      {"TVGW-0001", "", "?gw_id=TVGW-0001"},
      {"", "alice", "?name=alice"},
  };
  for (const Case& c : cases) {
    LinkInputs in = Gateway();
    in.gatewayId = c.gatewayId;
    in.userName = c.account;
    const AccountLinks l = BuildAccountLinks(in);
    EXPECT_EQ(l.rechargeUrl, "http://login.tarvox.example/shop/wifi/charge" + c.query);
    const std::string sign = Md5Hex(Md5Digest(std::string(kKey) + c.gatewayId + c.account));
    EXPECT_EQ(l.bindUrl,
              "http://login.tarvox.example/shop/bdaccount/index" + c.query + "&sign=" + sign);
  }
}

// On a portal network, register and forgot move to the tportal path and use action instead of
// flag. Recharge adds the NAS name and the terminal address. Bind has no sign because neither a
// gateway id nor an account is set.
TEST(AccountLinks, PortalNetworkAddsTheAccessController) {
  LinkInputs in = Gateway();
  in.portalNet = true;
  in.netType = NetKind::Portal;
  in.loginHost = "portal.tarvox.example:8080";
  in.portalNasName = "NAS-01";
  in.terminalIp = Ip("10.20.0.5");
  AccountLinks l = BuildAccountLinks(in);
  EXPECT_EQ(l.registerUrl, "http://portal.tarvox.example:8080/tportal/web/login?action=1");
  EXPECT_EQ(l.forgotUrl, "http://portal.tarvox.example:8080/tportal/web/login?action=2&phone=");
  EXPECT_EQ(
      l.rechargeUrl,
      "http://portal.tarvox.example:8080/shop/wifi/charge?wlanacname=NAS-01&wlanuserip=10.20.0.5");
  EXPECT_EQ(l.bindUrl, "http://portal.tarvox.example:8080/shop/bdaccount/index");

  // Once an account is set, it fills phone= and comes before the access-controller parameters in
  // the recharge query.
  in.userName = "13800001111";
  l = BuildAccountLinks(in);
  EXPECT_EQ(l.forgotUrl,
            "http://portal.tarvox.example:8080/tportal/web/login?action=2&phone=13800001111");
  EXPECT_EQ(l.rechargeUrl,
            "http://portal.tarvox.example:8080/shop/wifi/charge?name=13800001111"
            "&wlanacname=NAS-01&wlanuserip=10.20.0.5");
}

// Values are form-encoded, so '&' becomes %26, '=' becomes %3D, '#' becomes %23 and a space
// becomes '+'; they can't add parameters. The sign is still computed over the unencoded text.
TEST(AccountLinks, ValuesCannotChangeTheQuery) {
  LinkInputs in = Gateway();
  in.userName = "bob&flag=9 x";
  in.gatewayId = "gw#1";
  const AccountLinks l = BuildAccountLinks(in);
  EXPECT_EQ(l.forgotUrl,
            "http://login.tarvox.example/cmps/admin.php/api/pcregister/"
            "login?flag=2&phone=bob%26flag%3D9+x");
  EXPECT_EQ(l.rechargeUrl,
            "http://login.tarvox.example/shop/wifi/charge?gw_id=gw%231&name=bob%26flag%3D9+x");
  // Signed over the raw values.
  const std::string sign = Md5Hex(Md5Digest(std::string(kKey) + "gw#1" + "bob&flag=9 x"));
  EXPECT_NE(l.bindUrl.find("&sign=" + sign), std::string::npos);
  // Bounded: a long account never makes a longer address than the field.
  in.userName = std::string(600, 'a');
  const AccountLinks big = BuildAccountLinks(in);
  EXPECT_EQ(big.forgotUrl.size(), kAccountLinkMax);
  EXPECT_EQ(big.rechargeUrl.size(), kShopLinkMax);
}

}  // namespace
}  // namespace tarvox
