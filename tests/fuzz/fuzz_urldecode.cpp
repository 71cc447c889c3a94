// URL-decoding of outside text, and the encode/decode round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = tarvox::UrlDecode(text);
  if (decoded.size() > size) std::abort();
  if (tarvox::UrlDecode(tarvox::UrlEncode(text)) != text) std::abort();
  return 0;
}
