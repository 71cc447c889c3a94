/*
 * Exercises the portal redirect parser and the host-selection helpers against fixed inputs.
 * ParsePortalRedirect reads the Location value or, when that is empty, a page body, and fills a
 * PortalValues only when the redirect names the portal path. IsWifiDogRedirect classifies the same
 * inputs on its own. The host tests build one HostState whose deploy names all differ, then change
 * cloudMode, cloud, netType, the portal fields and fallback one after another. Each expectation
 * therefore depends on the assignments made before it in the same test.
 */
#include "engine/login/hosts.h"

#include <gtest/gtest.h>

namespace tarvox {
namespace {

// The host keeps its port, each known query parameter lands in its own field, and vlan is turned
// into a number.
TEST(PortalRedirectTest, LocationWithParametersStoresThem) {
  PortalValues pv;
  EXPECT_TRUE(ParsePortalRedirect(
      "http://10.1.1.1:8080/tportal/login?wlanacname=NAS1&wlanuserip=10.2.3.4&vlan=12", "", pv));
  EXPECT_EQ(pv.nasHost, "10.1.1.1:8080");
  EXPECT_EQ(pv.nasName, "NAS1");
  EXPECT_EQ(pv.userIp, "10.2.3.4");
  EXPECT_EQ(pv.vlan, 12);
}

TEST(PortalRedirectTest, Classification) {
  struct Case {
    const char* location;
    const char* body;
    bool portal;
    bool wifidog;
  };
  // Each row checks both classifiers on the same input, and no row here expects both to say yes.
  // Body rows are searched for an address, and an address without a scheme is never taken.
  const Case cases[] = {
      {"http://gw.example:8062/redirect?x=1", "", false, true},
      {"http://h.example/api/login/?gw_id=1", "", false, true},
      {"http://h.example/x?a=1&gw_port=8060&b=2", "", false, true},
      {"/api/login/relative", "", false, false},  // no scheme: not a usable redirect
      {"http://p.example/tportal/login", "", true, false},
      {"http://nettest.example/", "", false, false},
      {"", "\r\n<html><a href='http://p.example/tportal/x?ssid=S'>", true, false},
      {"", "<html><script>location='http://gw.example:8062/redirect?a=b'</script>", false, true},
      {"", "<html>no address at all</html>", false, false},
      {"", "", false, false},
      // The first address decides; a later portal address does not count.
      {"", "<html>'http://other.example/' 'http://p.example/tportal/'", false, false},
      // Text before <html> is skipped.
      {"", "http://p.example/tportal/ <html>'http://x.example/'", false, false},
      // Empty NAS host.
      {"http:///tportal/login", "", false, false},
      // A host that is no host name is not taken.
      {"http://user@evil.example/tportal/login", "", false, false},
      {"http://a b/tportal/login", "", false, false},
  };
  // A fresh PortalValues for each row keeps fields filled by an earlier row from leaking in. The
  // streamed location and body name the row that failed.
  for (const auto& c : cases) {
    PortalValues pv;
    EXPECT_EQ(ParsePortalRedirect(c.location, c.body, pv), c.portal) << c.location << c.body;
    EXPECT_EQ(IsWifiDogRedirect(c.location, c.body), c.wifidog) << c.location << c.body;
  }
}

// The page address ends at the closing double quote, so the tag text after it never reaches the
// NAS name.
TEST(PortalRedirectTest, PageAddressIsCutAtDoubleQuote) {
  PortalValues pv;
  ASSERT_TRUE(ParsePortalRedirect(
      "", "<html><a href=\"http://10.0.0.9/tportal/a?wlanacname=N2\">go</a>", pv));
  EXPECT_EQ(pv.nasHost, "10.0.0.9");
  EXPECT_EQ(pv.nasName, "N2");
}

// An empty wlanacname= leaves the earlier nasName in place, while an ssid with a value overwrites
// the old one. A parameter without a value does not clear its field.
TEST(PortalRedirectTest, MissingParametersKeepPreviousValues) {
  PortalValues pv;
  pv.nasName = "OLD";
  pv.ssid = "OldSsid";
  ASSERT_TRUE(ParsePortalRedirect("http://h/tportal/?ssid=New&wlanacname=", "", pv));
  EXPECT_EQ(pv.nasName, "OLD");
  EXPECT_EQ(pv.ssid, "New");
}

// The nameless token makes the next token run to the blank instead of to the next '&'. The token
// after the blank is not checked here.
TEST(PortalRedirectTest, NamelessTokenMakesNextTokenRunToBlank) {
  PortalValues pv;
  ASSERT_TRUE(ParsePortalRedirect("http://h/tportal/?junk&ssid=A&vlan=7 wlanacip=1.2.3.4", "", pv));
  // "ssid=A&vlan=7" is one token: ssid becomes "A&vlan=7", vlan stays unset.
  EXPECT_EQ(pv.ssid, "A&vlan=7");
  EXPECT_EQ(pv.vlan, 0);
}

// Values longer than their field are cut to its capacity. An overlong host instead makes the whole
// parse fail.
TEST(PortalRedirectTest, OverlongValuesAreCutToTheirFields) {
  PortalValues pv;
  const std::string longName(500, 'n');
  // A host too long for its field is refused rather than cut into another.
  EXPECT_FALSE(ParsePortalRedirect("http://" + std::string(300, 'h') + "/tportal/", "", pv));
  ASSERT_TRUE(ParsePortalRedirect("http://10.1.1.1/tportal/?wlanacname=" + longName +
                                      "&vlan=123456789012345678",
                                  "", pv));
  EXPECT_EQ(pv.nasHost, "10.1.1.1");
  EXPECT_EQ(pv.nasName.size(), PortalValues::kNasName);
  // The 18-digit vlan is cut to its first 14 characters before conversion, so the expected value
  // is strtol of those 14 digits cast to int32_t.
  EXPECT_EQ(pv.vlan, static_cast<int32_t>(std::strtol("12345678901234", nullptr, 10)));
}

// All deploy names differ and the two fallbacks are bare addresses, so each helper's choice shows
// in its result.
HostState Gateway() {
  HostState s;
  s.deploy.loginServer = "login.example";
  s.deploy.loginServerFallback = "127.0.9.1";
  s.deploy.testLoginServer = "test-login.example";
  s.deploy.portalServer = "portal.example";
  s.deploy.downloadServer = "download.example";
  s.deploy.netTestServer = "nettest.example";
  s.deploy.netTestServerFallback = "127.0.9.2";
  return s;
}

// Precedence shown, each step overriding the one before: the login server, the test server once
// cloudMode is set, then an explicit cloud host. On a Portal network it goes the portal server,
// then portal.hostName, then the NAS host. LoginHostNoPort drops the ':port' suffix.
TEST(HostSelectionTest, LoginHostByNetworkKind) {
  HostState s = Gateway();
  EXPECT_EQ(LoginHost(s), "login.example");
  s.cloudMode = true;
  EXPECT_EQ(LoginHost(s), "test-login.example");
  s.cloud = "cloud.example:8080";
  EXPECT_EQ(LoginHost(s), "cloud.example:8080");
  EXPECT_EQ(LoginHostNoPort(s), "cloud.example");
  s.netType = NetKind::Portal;
  EXPECT_EQ(LoginHost(s), "portal.example");
  s.portal.hostName = "p2.example";
  EXPECT_EQ(LoginHost(s), "p2.example");
  s.portal.nasHost = "10.1.1.1:8080";
  EXPECT_EQ(LoginHost(s), "10.1.1.1:8080");
  EXPECT_EQ(LoginHostNoPort(s), "10.1.1.1");
  // The last known kind counts while the current one is unknown.
  s.netType = NetKind::Unknown;
  s.lastNetType = NetKind::Portal;
  EXPECT_TRUE(IsPortalNet(s));
  s.netType = NetKind::Gateway;
  EXPECT_FALSE(IsPortalNet(s));
}

// With fallback set, the cloud host is swapped for loginServerFallback only when it equals
// loginServer. The portal-net check and the net test also switch to their fallback addresses.
TEST(HostSelectionTest, FallbackAddresses) {
  HostState s = Gateway();
  s.cloud = "login.example";
  EXPECT_EQ(CloudRequestHost(s), "login.example");
  s.fallback = true;
  EXPECT_EQ(CloudRequestHost(s), "127.0.9.1");
  EXPECT_EQ(CheckPortalNetHost(s), "127.0.9.1");
  EXPECT_EQ(NetTestHost(s), "127.0.9.2");
  s.cloud = "cloud.example";  // a gateway-named cloud host has no fallback
  EXPECT_EQ(CloudRequestHost(s), "cloud.example");
  s.portal.hostName = "portal.example";
  s.portal.hostAddress = "127.0.9.3";
  // fallback is still set from earlier in this test when PortalHost is asked, and it returns
  // hostAddress instead of hostName.
  EXPECT_EQ(PortalHost(s), "127.0.9.3");
}

// Replacement happens only on a Portal network. On a gateway network it returns false and leaves
// out untouched. The path is kept, and only the host changes to the portal server.
TEST(HostSelectionTest, DownloadHostAndReplacement) {
  HostState s = Gateway();
  std::string out = "unchanged";
  EXPECT_EQ(DownloadHost(s), "download.example");
  EXPECT_FALSE(ReplaceDownloadHost(s, "http://download.example/f.exe", out));
  EXPECT_EQ(out, "unchanged");
  s.netType = NetKind::Portal;
  EXPECT_TRUE(ReplaceDownloadHost(s, "http://download.example/f.exe", out));
  EXPECT_EQ(out, "http://portal.example/f.exe");
}

}  // namespace
}  // namespace tarvox
