// The game-line service's replies come from the network: whatever JSON the
// protected data holds, the readers keep within their fields and never keep
// more than four exits.
//
// The input is the reply's inner JSON, read as it is once unprotected. The
// cipher around it has a harness of its own (fuzz_unprotectdata); sending
// every input through it here made each run encrypt and decrypt the input
// twice and bury the readers' coverage under the cipher's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/gameline/gameline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string inner(reinterpret_cast<const char*>(data), size);
  const tarvox::GameConfigRead config = tarvox::ReadGameConfigInner(inner);
  if (config.config.filters.size() > tarvox::kGameFiltersMax) std::abort();
  if (config.config.commonSsid.size() > tarvox::kGameSsidMax ||
      config.config.gameSsid.size() > tarvox::kGameSsidMax ||
      config.config.helpUrl.size() > tarvox::kGameHelpUrlMax)
    std::abort();
  for (const auto& f : config.config.filters)
    if (f.id.size() > tarvox::kGameFilterFieldMax || f.name.size() > tarvox::kGameFilterFieldMax)
      std::abort();
  const tarvox::GameAccountRead account = tarvox::ReadGameAccountInner(inner);
  for (const std::string* s : {&account.account.accountType, &account.account.wirelessExpiry,
                               &account.account.wiredExpiry, &account.account.gameExpiry})
    if (s->size() > tarvox::GameAccount::kFieldMax) std::abort();
  return 0;
}
