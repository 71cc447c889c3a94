#pragma once

#include <cstdint>
#include <string>

#include "engine/enginetypes.h"

namespace tarvox {

// Longest addresses of the account links.
constexpr size_t kAccountLinkMax = 127;  // register, forgot password
constexpr size_t kShopLinkMax = 511;     // recharge, bind broadband

// What the account links are built from, copied from the engine.
struct LinkInputs {
  std::string loginHost;  // LoginHost; empty: no server known
  bool portalNet = false;
  std::string userName;  // the engine's account (UTF-8)
  std::string gatewayId;
  NetKind netType = NetKind::Unknown;
  std::string portalNasName;
  uint32_t terminalIp = 0;  // network byte order
  std::string statSignKey;
  std::string gameHelpUrl;  // the game configuration's help page, else the fixed one
};

// The addresses of links 1034, 1035, 1036, 1088 and 3213.
struct AccountLinks {
  std::string registerUrl;  // 1034 注册账号
  std::string forgotUrl;    // 1035 忘记密码?
  std::string rechargeUrl;  // 1036 上网充值
  std::string bindUrl;      // 1088 绑定宽带
  std::string gameHelpUrl;  // 3213 游戏专线使用说明
};

// The link builder. Query values (account, gateway id, NAS name) are
// URL-encoded; the sign is computed over the raw values.
AccountLinks BuildAccountLinks(const LinkInputs& in);

}  // namespace tarvox
