/*
 * Builds the five account link addresses from a copy of the engine's values. With no login host,
 * every link except the game help page points to the built-in page. Otherwise the register and
 * forgot-password links take the portal or the other server path, as portalNet selects. The
 * recharge and bind links share one query built in step. Recharge alone gets the NAS name and
 * terminal IP on portal networks, and bind alone gets a sign.
 */
#include "engine/login/links.h"

#include "core/builtinpage.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/sign.h"

namespace tarvox {

AccountLinks BuildAccountLinks(const LinkInputs& in) {
  AccountLinks links;
  links.gameHelpUrl = in.gameHelpUrl;
  const std::string& host = in.loginHost;
  if (host.empty()) {
    // All four links get the built-in page; gameHelpUrl was copied before this, so it survives the
    // early return.
    links.registerUrl = links.forgotUrl = links.rechargeUrl = links.bindUrl = kBuiltInPageLink;
    return links;
  }
  const std::string account = EncodeFormValue(in.userName);
  if (in.portalNet) {
    const std::string base = ServerBaseUrl(host) + "/tportal/web/login";
    links.registerUrl = base + "?action=1";
    links.forgotUrl = base + "?action=2&phone=" + account;
  } else {
    const std::string base = ServerBaseUrl(host) + "/cmps/admin.php/api/pcregister/login";
    links.registerUrl = base + "?flag=1";
    links.forgotUrl = base + "?flag=2&phone=" + account;
  }
  links.registerUrl = CutText(links.registerUrl, kAccountLinkMax);
  links.forgotUrl = CutText(links.forgotUrl, kAccountLinkMax);

  std::string recharge = ServerBaseUrl(host) + "/shop/wifi/charge";
  std::string bind = ServerBaseUrl(host) + "/shop/bdaccount/index";
  bool querySet = false;
  // Adds the same encoded parameter to both shop links. The first one opens the query with '?' and
  // each later one joins with '&'. Example: gatewayId "g1" and userName "u" give
  // "?gw_id=g1&name=u" on both links.
  auto appendBoth = [&](const char* name, const std::string& value) {
    const std::string part = std::string(querySet ? "&" : "?") + name + "=" + EncodeFormValue(value);
    recharge += part;
    bind += part;
    querySet = true;
  };
  if (!in.gatewayId.empty()) appendBoth("gw_id", in.gatewayId);
  if (!in.userName.empty()) appendBoth("name", in.userName);
  if (in.netType == NetKind::Portal) {
    recharge += std::string(querySet ? "&" : "?") + "wlanacname=" + EncodeFormValue(in.portalNasName);
    recharge += "&wlanuserip=" + FormatIpv4(in.terminalIp);
  }
  // The sign is added only when a '?' query already exists, and it is computed from the raw
  // gateway id and user name.
  if (querySet) bind += "&sign=" + MakeStatLinkSign(in.statSignKey, in.gatewayId, in.userName);
  links.rechargeUrl = CutText(recharge, kShopLinkMax);
  links.bindUrl = CutText(bind, kShopLinkMax);
  return links;
}

}  // namespace tarvox
