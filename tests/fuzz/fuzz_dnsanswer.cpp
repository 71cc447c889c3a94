// DNS answers come from whatever answers on the adapter's DNS server.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/dnsmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t address = 0;
  const uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  tarvox::ParseDnsAnswer(std::span<const uint8_t>(data, size), id, &address);
  return 0;
}
