#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tarvox::test {

// "a.b.c.d" of a network-order address, for readable expectations.
inline std::string Ipv4Text(uint32_t networkOrder) {
  uint8_t b[4];
  std::memcpy(b, &networkOrder, sizeof b);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

}  // namespace tarvox::test
