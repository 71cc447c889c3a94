#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

namespace tarvox::test {

// "a.b.c.d" of a network-order address, for readable expectations.
inline std::string Ipv4Text(uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = networkOrder;
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace tarvox::test
