/*
 * Checks the Linux platform against the host's real network state read over rtnetlink. It relies
 * only on the loopback that every network namespace has, so no privileges are needed. Reading the
 * snapshot, listing the adapters and cancelling the address watch are each covered once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "platform/linux/linuxplatform.h"
#include "platform/linux/rtnetlink.h"

namespace tarvox {
namespace {

// Every network namespace has a loopback interface with 127.0.0.1/8, so
// this runs anywhere without privileges.
TEST(NetSnapshot, SeesLoopbackWithItsAddress) {
  NetSnapshot snap;
  ASSERT_TRUE(ReadNetSnapshot(snap));
  int lo = 0;
  for (const auto& l : snap.links)
    if (l.name == "lo") lo = l.index;
  ASSERT_NE(lo, 0);
  bool found = false;
  for (const auto& a : snap.addresses)
    if (a.index == lo && a.address == ParseIpv4("127.0.0.1") && a.prefix == 8) found = true;
  EXPECT_TRUE(found);
}

TEST(LinuxAdapters, ListsEveryInterfaceButLoopbackUnderItsGuidName) {
  LinuxPlatformOptions o;
  o.includeVirtualAdapters = true;
  // A bus that does not exist keeps the listing to kernel data alone.
  o.systemBusAddress = "unix:path=/nonexistent/tarvox-test-bus";
  LinuxPlatform platform(o);
  NetSnapshot snap;
  ASSERT_TRUE(ReadNetSnapshot(snap));
  const auto adapters = platform.GetAdapters();
  std::set<std::string> names;
  for (const auto& a : adapters) {
    EXPECT_NE(a.interfaceName, "lo");
    EXPECT_EQ(a.name, AdapterGuidName(a.interfaceName));
    EXPECT_FALSE(a.description.empty());
    names.insert(a.name);
  }
  // A set as large as the list means no two adapters share a GUID name.
  EXPECT_EQ(names.size(), adapters.size());
  // Exactly one link, loopback, is left out, even with virtual adapters included.
  EXPECT_EQ(adapters.size() + 1, snap.links.size());
}

TEST(LinuxAddressWatch, CancelWakesTheWaitingThreadAtOnce) {
  LinuxPlatform platform;
  auto watch = platform.WatchAddresses();
  ASSERT_TRUE(watch);
  auto result = std::async(std::launch::async, [&] {
    WatchResult r;
    // Changes elsewhere on the host may come first; only the cancel ends this.
    while ((r = watch->WaitForChange()) == WatchResult::Changed) {
    }
    return r;
  });
  // Gives the thread time to block in WaitForChange, so that Cancel has to wake a waiting thread
  // rather than get in before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  watch->Cancel();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), WatchResult::Cancelled);
  // A cancelled watch stays cancelled.
  EXPECT_EQ(watch->WaitForChange(), WatchResult::Cancelled);
}

}  // namespace
}  // namespace tarvox
