#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarvox {

constexpr size_t kDnsHeaderSize = 12;
constexpr size_t kDnsLabelMax = 63;
constexpr size_t kDnsNameMax = 253;  // dotted text, without a final dot

// A query for the A record of `name`: identifier `id`, recursion desired, one
// question of class IN; strlen(name) + 18 bytes. Empty when `name` cannot be
// written as DNS labels (an empty label, a label over 63 bytes, a name over
// 253 bytes). One final dot is allowed and dropped.
std::vector<uint8_t> BuildDnsQuery(std::string_view name, uint16_t id);

enum class DnsAnswer {
  Address,    // *address holds the first A record of the answer section
  NoAddress,  // a reply to our query, without an A record in its answers
  Malformed,  // a reply cut short or otherwise unreadable
  WrongId,    // not the reply to our query
};

// Reads a reply datagram; never reads past its end. The address is in
// network byte order.
DnsAnswer ParseDnsAnswer(std::span<const uint8_t> datagram, uint16_t id, uint32_t* address);

}  // namespace tarvox
