// Runs the real Linux platform layer and prints what it sees, for the
// end-to-end tests that run it inside a network namespace of their own.
//   platform_probe list [--config Config.ini]
//       one line per adapter: name, interface, MAC, DHCP, IP, mask,
//       gateway, DNS and description, separated by tabs
//   platform_probe watch
//       prints READY, then CHANGE for every reported change; the line
//       "cancel" on stdin cancels the watch, and JOINED <ms> tells how long
//       the cancel and the join of the watching thread took
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "core/inistore.h"
#include "platform/linux/linuxplatform.h"
#include "platform/ipv4text.h"

namespace {

std::mutex g_out;

void Say(const std::string& line) {
  std::scoped_lock lock(g_out);
  std::cout << line << std::endl;
}

int List(int argc, char** argv) {
  tarvox::LinuxPlatformOptions options;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--config") == 0)
      options.includeVirtualAdapters =
          tarvox::LoadPlatformSettings(tarvox::IniFile(argv[i + 1])).includeVirtualAdapters;
  tarvox::LinuxPlatform platform(options);
  for (const auto& a : platform.GetAdapters()) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", a.mac[0], a.mac[1], a.mac[2],
                  a.mac[3], a.mac[4], a.mac[5]);
    Say(a.name + "\t" + a.interfaceName + "\t" + mac + "\t" + (a.dhcp ? "1" : "0") + "\t" +
        tarvox::test::Ipv4Text(a.ip) + "\t" + tarvox::test::Ipv4Text(a.mask) + "\t" +
        tarvox::test::Ipv4Text(a.gateway) + "\t" + tarvox::test::Ipv4Text(a.dns) + "\t" + a.description);
  }
  return 0;
}

int Watch() {
  tarvox::LinuxPlatform platform;
  auto watch = platform.WatchAddresses();
  if (!watch) return 2;
  std::thread listener([&] {
    while (watch->WaitForChange() == tarvox::WatchResult::Changed) Say("CHANGE");
  });
  Say("READY");
  std::string line;
  while (std::getline(std::cin, line) && line != "cancel") {
  }
  const auto start = std::chrono::steady_clock::now();
  watch->Cancel();
  listener.join();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  Say("JOINED " + std::to_string(ms.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return List(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "watch") == 0) return Watch();
  std::fprintf(stderr, "usage: %s list [--config Config.ini] | watch\n", argv[0]);
  return 64;
}
