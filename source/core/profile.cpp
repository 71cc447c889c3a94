/*
 * Makes and stores the installation identifier and loads and saves the ping tool's host list in an
 * IniFile profile. The identifier is 16 random bytes marked as a version 4 UUID and printed in
 * upper-case GUID form.
 */
#include "core/profile.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "core/systemfiles.h"

namespace tarvox {

GuidSource DefaultGuidSource() {
  return [](unsigned char (&bytes)[16]) {
    // std::random_device is used only when the kernel source fails.
    if (!sys::RandomBytes(bytes, sizeof bytes)) {
      std::random_device rd;
      for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    // Example: byte 6 of 0xA7 becomes 0x47, and byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  };
}

std::string FormatAppUuid(const unsigned char (&b)[16]) {
  // Data1 and Data2/Data3 are numbers; print them as the big-endian fields a
  // GUID string shows.
  const unsigned long data1 = (static_cast<unsigned long>(b[0]) << 24) |
                              (static_cast<unsigned long>(b[1]) << 16) |
                              (static_cast<unsigned long>(b[2]) << 8) | b[3];
  const unsigned data2 = (static_cast<unsigned>(b[4]) << 8) | b[5];
  const unsigned data3 = (static_cast<unsigned>(b[6]) << 8) | b[7];
  char buf[40];
  // Bytes 00 to 0F print as 00010203-0405-0607-0809-0A0B0C0D0E0F: 36 characters, well inside buf.
  std::snprintf(buf, sizeof buf, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1,
                data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

std::string LoadAppUuid(IniFile& profile, const GuidSource& source) {
  std::string uuid = profile.GetString("Device", "AppUuid", "", kAppUuidMax + 1);
  if (!uuid.empty()) return uuid;
  unsigned char bytes[16] = {};
  source(bytes);
  uuid = FormatAppUuid(bytes);
  // The write's result is not checked; the new value is returned either way.
  profile.WriteString("Device", "AppUuid", uuid);
  return uuid;
}

namespace {

constexpr char kMruSection[] = "MRU";

std::string MruKey(int index) { return "Host#" + std::to_string(index); }

}  // namespace

std::vector<std::string> LoadMruHosts(const IniFile& profile) {
  // An "Entries" of -5 reads as 0, and one of 1000 reads as 256.
  const int entries = std::clamp(profile.GetInt(kMruSection, "Entries", 0), 0, kMruEntriesMax);
  std::vector<std::string> hosts;
  for (int i = 0; i < entries; ++i) {
    std::string host = profile.GetString(kMruSection, MruKey(i), "", kMruHostMax + 1);
    if (!host.empty()) hosts.push_back(std::move(host));
  }
  return hosts;
}

bool SaveMruHosts(IniFile& profile, const std::vector<std::string>& hosts) {
  const size_t count = std::min(hosts.size(), static_cast<size_t>(kMruEntriesMax));
  bool ok = profile.WriteInt(kMruSection, "Entries", static_cast<int>(count));
  for (size_t i = 0; i < count; ++i) {
    const std::string host = CutText(hosts[i], kMruHostMax);
    // ok stands last so every write still runs after a failure. Keys past count from a longer
    // earlier list stay in the file, unread because loading stops at Entries.
    ok = profile.WriteString(kMruSection, MruKey(static_cast<int>(i)), host) && ok;
  }
  return ok;
}

}  // namespace tarvox
