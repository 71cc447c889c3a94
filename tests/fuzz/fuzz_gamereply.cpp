// The game-line service's replies come from the network: whatever JSON the
// protected data holds, the readers keep within their fields and never keep
// more than four exits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/aes.h"
#include "core/deploy.h"
#include "engine/gameline/gameline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string key = tarvox::DeploySettings{}.portalDataKey;
  const std::string inner(reinterpret_cast<const char*>(data), size);
  const auto wrapped = tarvox::ProtectData(inner, key, 4096);
  if (!wrapped) return 0;
  const std::string body = "{\"data\":\"" + *wrapped + "\"}";
  const tarvox::GameConfigRead config = tarvox::ReadGameConfig(body, key);
  if (config.config.filters.size() > tarvox::kGameFiltersMax) std::abort();
  if (config.config.commonSsid.size() > tarvox::kGameSsidMax ||
      config.config.gameSsid.size() > tarvox::kGameSsidMax ||
      config.config.helpUrl.size() > tarvox::kGameHelpUrlMax)
    std::abort();
  for (const auto& f : config.config.filters)
    if (f.id.size() > tarvox::kGameFilterFieldMax || f.name.size() > tarvox::kGameFilterFieldMax)
      std::abort();
  const tarvox::GameAccountRead account = tarvox::ReadGameAccount(body, key);
  for (const std::string* s : {&account.account.accountType, &account.account.wirelessExpiry,
                               &account.account.wiredExpiry, &account.account.gameExpiry})
    if (s->size() > tarvox::GameAccount::kFieldMax) std::abort();
  return 0;
}
