// The version service's reply: read, decided on, and written as
// UpdateConfig.ini. Whatever the server sends, the file keeps its fifteen
// lines and every value stays on its own line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/update/versioncheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool online = (data[0] & 1) != 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<tarvox::VersionReply> reply = tarvox::ReadVersionReply(body);
  if (!reply) return 0;
  tarvox::HostState hosts;
  hosts.netType = (data[0] & 2) != 0 ? tarvox::NetKind::Portal : tarvox::NetKind::Gateway;
  const tarvox::VersionDecision d = tarvox::DecideVersion(
      *reply, online ? tarvox::EngineState::Online : tarvox::EngineState::Idle, hosts,
      tarvox::PackageKinds("AppImage,deb"));
  if (d.verdict != tarvox::VersionVerdict::Update) return 0;
  const std::string file = tarvox::FormatUpdateConfig(d.update);
  if (std::count(file.begin(), file.end(), '\n') != 15) std::abort();
  if (file.find('\r') != std::string::npos) std::abort();
  if (d.update.fileName.find('/') != std::string::npos) std::abort();
  return 0;
}
