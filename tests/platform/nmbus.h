#pragma once

// Calls into the mocked NetworkManager on a private bus, for the tests that
// drive it (the WLAN back end, the game line's switch).
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <string>
#include <vector>

namespace tarvox::test {

inline constexpr char kNmBusName[] = "org.freedesktop.NetworkManager";

// Calls `member` and returns the reply's first value when it is a string or
// an object path (empty otherwise); a failed call fails the test.
template <typename... Args>
std::string NmCall(sd_bus* conn, const char* path, const char* iface, const char* member,
                   const char* sig, Args... args) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r =
      sd_bus_call_method(conn, kNmBusName, path, iface, member, &error, &reply, sig, args...);
  EXPECT_GE(r, 0) << member << ": " << (error.message ? error.message : "");
  std::string out;
  char type = 0;
  const char* text = nullptr;
  if (r >= 0 && sd_bus_message_peek_type(reply, &type, nullptr) > 0 &&
      (type == 's' || type == 'o') && sd_bus_message_read_basic(reply, type, &text) > 0 && text)
    out = text;
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return out;
}

// The object paths of the connections NetworkManager has stored.
inline std::vector<std::string> NmStoredConnections(sd_bus* conn) {
  sd_bus_message* reply = nullptr;
  std::vector<std::string> out;
  if (sd_bus_call_method(conn, kNmBusName, "/org/freedesktop/NetworkManager/Settings",
                         "org.freedesktop.NetworkManager.Settings", "ListConnections", nullptr,
                         &reply, "") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "o") > 0) {
    const char* p = nullptr;
    while (sd_bus_message_read(reply, "o", &p) > 0) out.emplace_back(p);
  }
  sd_bus_message_unref(reply);
  return out;
}

}  // namespace tarvox::test
