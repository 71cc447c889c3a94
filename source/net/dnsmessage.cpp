/*
 * Writes a DNS query for the A record of a name and reads an IPv4 address out of a reply datagram.
 * BuildDnsQuery lays out the 12-byte header, the name as length-prefixed labels ended by a zero
 * byte, then type and class. ParseDnsAnswer checks the identifier, steps over the questions with
 * SkipName, then walks the answer records; every position is checked against the size before
 * GetU16 reads, since GetU16 checks nothing itself.
 */
#include "net/dnsmessage.h"

#include <cstring>

namespace tarvox {
namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;
constexpr uint16_t kFlagRecursionDesired = 0x0100;
constexpr size_t kRecordFixedSize = 10;  // type, class, ttl, data length

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xff));
}

uint16_t GetU16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
}

// Moves `pos` past a (possibly compressed) name; false when the name runs
// past the end or uses a reserved label type.
bool SkipName(std::span<const uint8_t> d, size_t& pos) {
  while (pos < d.size()) {
    const uint8_t len = d[pos];
    if (len == 0) {
      pos += 1;
      return true;
    }
    // Top two bits set mark a two-byte compression pointer; it is stepped over, never followed, so
    // a pointer loop cannot trap the parser.
    if ((len & 0xc0) == 0xc0) {  // pointer: the name ends here
      if (pos + 2 > d.size()) return false;
      pos += 2;
      return true;
    }
    // Prefixes 0x40 and 0x80 are reserved label types.
    if ((len & 0xc0) != 0) return false;
    // A length that jumps past the end leaves the loop and reads as malformed.
    pos += 1 + static_cast<size_t>(len);
  }
  return false;
}

}  // namespace

std::vector<uint8_t> BuildDnsQuery(std::string_view name, uint16_t id) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > kDnsNameMax) return {};
  std::vector<uint8_t> q;
  // For "a.bc": 12 header bytes, labels 1 'a' 2 'b' 'c' 0 (6 bytes), type and class (4 bytes): 22
  // = 4 + 18.
  q.reserve(name.size() + 18);
  PutU16(q, id);
  PutU16(q, kFlagRecursionDesired);
  PutU16(q, 1);  // one question
  PutU16(q, 0);  // no answers, authority or additional records
  PutU16(q, 0);
  PutU16(q, 0);
  while (true) {
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    // A leading dot, a doubled dot or a second final dot yields an empty label and so an empty
    // query.
    if (label.empty() || label.size() > kDnsLabelMax) return {};
    q.push_back(static_cast<uint8_t>(label.size()));
    q.insert(q.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  q.push_back(0);
  PutU16(q, kTypeA);
  PutU16(q, kClassIn);
  return q;
}

DnsAnswer ParseDnsAnswer(std::span<const uint8_t> d, uint16_t id, uint32_t* address) {
  if (d.size() < kDnsHeaderSize) return DnsAnswer::Malformed;
  if (GetU16(d, 0) != id) return DnsAnswer::WrongId;
  const uint16_t questions = GetU16(d, 4);
  const uint16_t answers = GetU16(d, 6);
  // No answers means no address, before the question section is even read.
  if (answers == 0) return DnsAnswer::NoAddress;
  size_t pos = kDnsHeaderSize;
  for (uint16_t i = 0; i < questions; ++i) {
    if (!SkipName(d, pos) || pos + 4 > d.size()) return DnsAnswer::Malformed;
    pos += 4;
  }
  for (uint16_t i = 0; i < answers; ++i) {
    // Each record is a name plus 10 fixed bytes, with the data length at offset 8.
    if (!SkipName(d, pos) || pos + kRecordFixedSize > d.size()) return DnsAnswer::Malformed;
    const uint16_t type = GetU16(d, pos);
    const uint16_t cls = GetU16(d, pos + 2);
    const uint16_t length = GetU16(d, pos + 8);
    pos += kRecordFixedSize;
    if (pos + length > d.size()) return DnsAnswer::Malformed;
    // Other records, such as a CNAME ahead of the A record, are skipped by their data length.
    if (type == kTypeA && cls == kClassIn && length == 4) {
      if (address) std::memcpy(address, &d[pos], 4);
      return DnsAnswer::Address;
    }
    pos += length;
  }
  return DnsAnswer::NoAddress;
}

}  // namespace tarvox
