#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/windows/ipwatch.h"
#include "platform/windows/winplatform.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;

MIB_UNICASTIPADDRESS_ROW AddressRow(IFTYPE type) {
  MIB_UNICASTIPADDRESS_ROW row{};
  row.InterfaceLuid.Info.IfType = static_cast<ULONG64>(type) & 0xFFFF;
  row.Address.si_family = AF_INET;
  return row;
}

// Wine registers the notifications but never calls them back, so these
// tests call the callbacks the way the system's notification thread does.
TEST(IpHelperWatch, ABurstOfNotificationsIsOneChange) {
  IpHelperWatch watch{IpHelperWatch::Unregistered{}};
  auto first = std::async(std::launch::async, [&] { return watch.WaitForChange(); });
  EXPECT_EQ(first.wait_for(300ms), std::future_status::timeout);

  // One address swap: the old address goes, the new one comes, the
  // interface changes its parameters.
  auto row = AddressRow(IF_TYPE_ETHERNET_CSMACD);
  MIB_IPINTERFACE_ROW iface{};
  iface.InterfaceLuid.Info.IfType = IF_TYPE_ETHERNET_CSMACD;
  std::thread system([&] {
    IpHelperWatch::OnAddressChange(&watch, &row, MibDeleteInstance);
    std::this_thread::sleep_for(20ms);
    IpHelperWatch::OnAddressChange(&watch, &row, MibAddInstance);
    IpHelperWatch::OnInterfaceChange(&watch, &iface, MibParameterNotification);
  });
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get(), WatchResult::Changed);
  system.join();

  auto second = std::async(std::launch::async, [&] { return watch.WaitForChange(); });
  EXPECT_EQ(second.wait_for(500ms), std::future_status::timeout);
  watch.Cancel();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get(), WatchResult::Cancelled);
  EXPECT_EQ(watch.WaitForChange(), WatchResult::Cancelled);
}

TEST(IpHelperWatch, InitialCallsAndLoopbackAreNoChange) {
  IpHelperWatch watch{IpHelperWatch::Unregistered{}};
  auto wait = std::async(std::launch::async, [&] { return watch.WaitForChange(); });
  IpHelperWatch::OnAddressChange(&watch, nullptr, MibInitialNotification);
  IpHelperWatch::OnInterfaceChange(&watch, nullptr, MibInitialNotification);
  auto lo = AddressRow(IF_TYPE_SOFTWARE_LOOPBACK);
  IpHelperWatch::OnAddressChange(&watch, &lo, MibAddInstance);
  EXPECT_EQ(wait.wait_for(500ms), std::future_status::timeout);
  IpHelperWatch::OnAddressChange(&watch, nullptr, MibAddInstance);  // a row the system left out
  ASSERT_EQ(wait.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(wait.get(), WatchResult::Changed);
}

// The registration itself works under Wine (only its notifications do not);
// a watch is made, cancelled and destroyed cleanly.
TEST(IpHelperWatch, SystemRegistrationCancelsAndUnregisters) {
  WindowsPlatform platform;
  auto watch = platform.WatchAddresses();
  ASSERT_TRUE(watch);
  auto wait = std::async(std::launch::async, [&] { return watch->WaitForChange(); });
  std::this_thread::sleep_for(50ms);
  watch->Cancel();
  ASSERT_EQ(wait.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(wait.get(), WatchResult::Cancelled);
  watch.reset();
}

}  // namespace
}  // namespace tarvox
