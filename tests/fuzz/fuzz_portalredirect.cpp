// Redirects and pages come from whatever answers the Internet probe: a
// captive portal of any site. The first byte splits the input into the
// Location header and the page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/login/hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = data[0] < all.size() ? data[0] : all.size();
  const std::string_view location = all.substr(0, split);
  const std::string_view body = all.substr(split);
  tarvox::PortalValues pv;
  tarvox::ParsePortalRedirect(location, body, pv);
  tarvox::ParsePortalRedirect({}, body, pv);
  tarvox::IsWifiDogRedirect(location, body);
  return 0;
}
