#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/systemdapi.h"

namespace tarvox::dbus {

struct BusCloser {
  void operator()(sd_bus* b) const { Systemd().sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { Systemd().sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
  void operator()(sd_bus_slot* s) const { Systemd().sd_bus_slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// A D-Bus error reply, freed with the object.
class Error {
 public:
  Error() = default;
  // An error no call has filled holds nothing to free, and may outlive a
  // failed load of the library.
  ~Error() {
    if (m_error.name || m_error.message) Systemd().sd_bus_error_free(&m_error);
  }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  sd_bus_error* get() { return &m_error; }
  // The error name when the peer sent one, else the errno text of r.
  std::string describe(int r) const;

 private:
  sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

enum class BusKind { System, User };

// Connects to a bus. An empty address takes sd-bus's default, which honours
// DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS, so tests can point
// everything at a private dbus-daemon. Calls on the connection time out
// after a few seconds, so a hung service cannot hang the client.
// nullptr on failure (libsystemd missing too), with the reason in *why.
Bus Open(BusKind kind, const std::string& address, std::string* why);

// A property of type "s" or "o" (as given in type).
std::optional<std::string> GetTextProperty(sd_bus* bus, const char* destination, const char* path,
                                           const char* interface, const char* member,
                                           const char* type, std::string* why);

}  // namespace tarvox::dbus
