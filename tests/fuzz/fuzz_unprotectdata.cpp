// Protected reply data comes from the network: any text must decode or be
// refused without touching memory it does not own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/aes.h"
#include "core/deploy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string key = tarvox::DeploySettings{}.portalDataKey;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = tarvox::UnprotectData(text, key);
  // The plaintext is a text shorter than what carried it.
  if (plain && (plain->size() >= size || plain->find('\0') != std::string::npos)) std::abort();
  return 0;
}
