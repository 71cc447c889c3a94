/*
 * Converts IP Helper's adapter list into the client's Adapter records and looks up connection
 * names in the same list. AdapterTableBuffer reads the list once into a byte buffer it owns.
 * first() returns the head of the linked list, which stays valid only as long as that buffer does.
 * AdaptersFromTable walks the list and takes, for each adapter, the first IPv4 unicast address
 * with its mask, the first IPv4 gateway and the first IPv4 DNS server. FriendlyNameOf searches the
 * list by the GUID part of a name.
 */
#include "platform/windows/winadapters.h"

#include "platform/netservices.h"

#include <cstring>

#include <cctype>

#include "core/inistore.h"
#include "core/log.h"
#include "core/windows/widetext.h"

namespace tarvox {
namespace {

uint32_t FirstIpv4(const SOCKET_ADDRESS& a) {
  if (a.lpSockaddr == nullptr || a.lpSockaddr->sa_family != AF_INET ||
      a.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)))
    return 0;
  sockaddr_in in{};
  std::memcpy(&in, a.lpSockaddr, sizeof in);
  return in.sin_addr.s_addr;  // already network order
}

// Builds the mask in host order, then lays out its bytes most significant first, so the result is
// in network order like the address. Example: prefix 24 gives 0xFFFFFF00, bytes FF FF FF 00, which
// is 255.255.255.0. Prefix 0 or a prefix above 32 gives 0. Prefix 32 is handled apart, because
// shifting a 32-bit value by 32 is undefined.
uint32_t MaskOfPrefix(unsigned prefix) {
  if (prefix == 0 || prefix > 32) return 0;
  const uint32_t host = prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
  const uint8_t bytes[4] = {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
                            static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
  uint32_t out = 0;
  std::memcpy(&out, bytes, sizeof out);
  return out;
}

bool IsSoftware(IFTYPE type) {
  return type == IF_TYPE_TUNNEL || type == IF_TYPE_PPP || type == IF_TYPE_PROP_VIRTUAL;
}

// The kind word the main window looks for, unless the description already
// carries one of the words it decides on.
std::string Described(const IP_ADAPTER_ADDRESSES& a, bool includeVirtual) {
  std::string text = a.Description ? Narrow(a.Description) : std::string();
  const char* kind = nullptr;
  // With includeVirtual, software adapters are labelled Ethernet so the main window keeps them.
  // Interface types not named here get no kind word.
  if (a.IfType == IF_TYPE_IEEE80211) kind = kKindWireless;
  else if (IsSoftware(a.IfType)) kind = includeVirtual ? kKindEthernet : kKindVirtual;
  else if (a.IfType == IF_TYPE_ETHERNET_CSMACD) kind = kKindEthernet;
  // The kind word is appended in parentheses, or becomes "(kind)" alone when the description is
  // empty. A description that already contains the word, matched case-sensitively, is returned
  // unchanged.
  if (kind == nullptr || text.find(kind) != std::string::npos) return text;
  return text.empty() ? std::string("(") + kind + ")" : text + " (" + kind + ")";
}

}  // namespace

std::vector<Adapter> AdaptersFromTable(const IP_ADAPTER_ADDRESSES* first, bool includeVirtual) {
  std::vector<Adapter> out;
  for (const IP_ADAPTER_ADDRESSES* a = first; a != nullptr; a = a->Next) {
    // Loopback entries are skipped. So are entries without an adapter name, since ad.name is taken
    // from it.
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->AdapterName == nullptr) continue;
    Adapter ad;
    ad.name = a->AdapterName;
    ad.description = Described(*a, includeVirtual);
    ad.interfaceName = a->FriendlyName ? Narrow(a->FriendlyName) : std::string();
    // The MAC is copied only when its length is exactly kMacLength; otherwise ad.mac keeps its
    // default.
    if (a->PhysicalAddressLength == kMacLength)
      std::memcpy(ad.mac.data(), a->PhysicalAddress, kMacLength);
    ad.dhcp = (a->Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      // Only the first IPv4 unicast address and its on-link prefix are kept. IPv6 entries yield 0
      // and are passed over.
      if (const uint32_t ip = FirstIpv4(u->Address); ip != 0) {
        ad.ip = ip;
        ad.mask = MaskOfPrefix(u->OnLinkPrefixLength);
        break;
      }
    }
    // Each loop stops at the first entry that yields a nonzero IPv4 address. Gateways are in the
    // table only because GAA_FLAG_INCLUDE_GATEWAYS asks for them.
    for (auto* g = a->FirstGatewayAddress; g != nullptr && ad.gateway == 0; g = g->Next)
      ad.gateway = FirstIpv4(g->Address);
    for (auto* d = a->FirstDnsServerAddress; d != nullptr && ad.dns == 0; d = d->Next)
      ad.dns = FirstIpv4(d->Address);
    out.push_back(std::move(ad));
  }
  return out;
}

AdapterTableBuffer::AdapterTableBuffer() {
  constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
  // The first attempt uses 16 KiB. On ERROR_BUFFER_OVERFLOW the call writes the needed size into
  // size, and the next attempt allocates that much. Four attempts allow for the table growing
  // between calls.
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    m_buffer.assign(size, 0);
    const ULONG rc = ::GetAdaptersAddresses(
        AF_UNSPEC, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(m_buffer.data()), &size);
    if (rc == ERROR_SUCCESS) {
      m_ok = true;
      return;
    }
    if (rc == ERROR_NO_DATA) return;  // no adapter at all
    if (rc != ERROR_BUFFER_OVERFLOW) {
      WriteLog(0, kLogError, "%s: GetAdaptersAddresses failed: %lu", "AdapterTable", rc);
      return;
    }
  }
  // Reached only when every attempt overflowed. m_ok stays false, so first() returns nullptr and
  // callers see an empty table.
  WriteLog(0, kLogError, "%s: the adapter table kept growing", "AdapterTable");
}

const IP_ADAPTER_ADDRESSES* AdapterTableBuffer::first() const {
  return m_ok ? reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(m_buffer.data()) : nullptr;
}

// Example: "\Device\Tcpip_{AB-12}" gives the guid "{AB-12}". It matches an entry only if the
// lengths are equal and every byte is equal ignoring case. A name without '{' yields nullopt at
// once.
std::optional<std::string> FriendlyNameOf(const IP_ADAPTER_ADDRESSES* first,
                                          std::string_view adapterName) {
  const size_t brace = adapterName.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  const std::string_view guid = adapterName.substr(brace);
  for (const IP_ADAPTER_ADDRESSES* a = first; a != nullptr; a = a->Next) {
    if (a->AdapterName == nullptr || a->FriendlyName == nullptr) continue;
    const std::string_view name = a->AdapterName;
    if (name.size() != guid.size()) continue;
    bool same = true;  // GUID texts compare without regard to case
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(name[i])) ==
             std::toupper(static_cast<unsigned char>(guid[i]));
    if (!same) continue;
    const std::string friendly = Narrow(a->FriendlyName);
    // The first matching entry ends the search. An empty friendly name counts as not found; any
    // other is cut to kConnectionNameMax.
    if (friendly.empty()) return std::nullopt;
    return CutText(friendly, kConnectionNameMax);
  }
  return std::nullopt;
}

}  // namespace tarvox
