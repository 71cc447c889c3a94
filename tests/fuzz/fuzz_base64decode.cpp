// Base64 of outside text: refused, or decoded to exactly the bytes that
// encode back to a text of the same length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bytes = tarvox::Base64Decode(text);
  if (!bytes) return 0;
  if (size % 4 != 0 || tarvox::Base64Encode(*bytes).size() != size) std::abort();
  return 0;
}
