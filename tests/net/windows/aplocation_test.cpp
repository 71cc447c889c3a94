// The AP location query on Winsock, in the loopback-only namespace the
// Windows tests run in: the access point answers by unicast from loopback,
// the terminal's own link and subnet there.

#include "net/aplocation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/logcapture.h"
#include "support/loopback.h"
#include "support/sockets.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

uint32_t Ip(const char* dotted) {
  in_addr a{};
  ::inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// A port free on loopback just now.
uint16_t FreePort() {
  uint16_t port = 0;
  test::BindSocket(SOCK_DGRAM, "127.0.0.1", 0, &port);
  return port;
}

// An access point's answer: a 12-byte head, then the location text.
std::string Answer(const std::string& text) { return std::string(12, '\x01') + text; }

// Sends `answers` to the query's port, one every `gap`, after `delay`.
std::thread AccessPoint(uint16_t port, std::vector<std::string> answers,
                        std::chrono::milliseconds delay, std::chrono::milliseconds gap) {
  return std::thread([=] {
    uint16_t own = 0;
    const test::TestSocket s = test::BindSocket(SOCK_DGRAM, "127.0.0.1", 0, &own);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::this_thread::sleep_for(delay);
    for (const std::string& a : answers) {
      ::sendto(s.get(), a.data(), static_cast<int>(a.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(gap);
    }
  });
}

TEST(WindowsApLocation, LaterAnswerWinsAndShortAnswersAreIgnored) {
  ApLocationOptions o;
  o.port = FreePort();
  o.readTimeout = 1000ms;
  std::thread ap = AccessPoint(o.port, {Answer("first floor"), std::string(12, 'x'),
                                        Answer("second floor, room 2")},
                               300ms, 50ms);
  test::LogCapture log;
  EXPECT_EQ(findApLocation(Ip("127.0.0.1"), o), 0) << log.text();
  ap.join();
  EXPECT_EQ(ApLocation(), "second floor, room 2");
}

TEST(WindowsApLocation, NoAnswerLeavesTheLocationEmptyAfterTheReadTimeout) {
  ApLocationOptions o;
  o.port = FreePort();
  o.readTimeout = 500ms;
  const auto start = Clock::now();
  EXPECT_EQ(findApLocation(Ip("127.0.0.1"), o), 0);
  const auto took = Clock::now() - start;
  EXPECT_EQ(ApLocation(), "");
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 5s);
}

TEST(WindowsApLocation, NoAddressSendsNothingAndKeepsTheLocation) {
  ApLocationOptions o;
  o.port = FreePort();
  std::thread ap = AccessPoint(o.port, {Answer("kept")}, 200ms, 0ms);
  o.readTimeout = 1000ms;
  ASSERT_EQ(findApLocation(Ip("127.0.0.1"), o), 0);
  ap.join();
  ASSERT_EQ(ApLocation(), "kept");
  test::LogCapture log;
  EXPECT_EQ(findApLocation(0, o), -1);
  // An address on no interface of this machine.
  EXPECT_EQ(findApLocation(Ip("10.213.9.9"), o), -1);
  EXPECT_EQ(ApLocation(), "kept");
  EXPECT_NE(log.text().find("findApLocation: localIP is invalid"), std::string::npos);
}

TEST(WindowsApLocation, LongAnswersAreCutAndAChattyHostCannotHoldTheCaller) {
  ApLocationOptions o;
  o.port = FreePort();
  o.readTimeout = 1000ms;
  o.deadline = 1500ms;
  // An answer every 100 ms for four seconds: the deadline ends the read.
  std::thread ap = AccessPoint(o.port, std::vector<std::string>(40, Answer(std::string(2000, 'L'))),
                               100ms, 100ms);
  const auto start = Clock::now();
  EXPECT_EQ(findApLocation(Ip("127.0.0.1"), o), 0);
  const auto took = Clock::now() - start;
  ap.join();
  EXPECT_LT(took, 3s);
  EXPECT_EQ(ApLocation(), std::string(kApLocationMax, 'L'));
}

}  // namespace
}  // namespace tarvox
