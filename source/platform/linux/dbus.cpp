/*
 * Thin helpers over sd-bus, which is loaded at run time. They open a system or user connection
 * with a bounded call timeout, read one text property, and turn an error reply or an errno into
 * text.
 */
#include "platform/linux/dbus.h"

#include <cstdint>
#include <cstring>

namespace tarvox::dbus {
namespace {

// Three seconds, in the microseconds that sd-bus expects.
constexpr uint64_t kCallTimeoutUsec = 3'000'000;

}  // namespace

std::string Error::describe(int r) const {
  if (Systemd().sd_bus_error_is_set(&m_error) != 0) {
    std::string text = m_error.name ? m_error.name : "";
    if (m_error.message && *m_error.message) text += std::string(": ") + m_error.message;
    return text;
  }
  // sd-bus returns negative errno values, so the sign is dropped before strerror.
  return std::strerror(r < 0 ? -r : r);
}

Bus Open(BusKind kind, const std::string& address, std::string* why) {
  if (LoadSystemd() == nullptr) {
    if (why) *why = "libsystemd cannot be loaded";
    return nullptr;
  }
  sd_bus* raw = nullptr;
  int r = 0;
  if (address.empty()) {
    r = kind == BusKind::System ? Systemd().sd_bus_open_system(&raw)
                                : Systemd().sd_bus_open_user(&raw);
  } else {
    // A given address needs a connection built by hand; each step runs only while the previous one
    // succeeded.
    r = Systemd().sd_bus_new(&raw);
    if (r >= 0) r = Systemd().sd_bus_set_address(raw, address.c_str());
    if (r >= 0) r = Systemd().sd_bus_set_bus_client(raw, 1);
    if (r >= 0) r = Systemd().sd_bus_start(raw);
  }
  // Taking ownership of raw before checking r releases a connection that failed halfway.
  Bus bus(raw);
  if (r < 0) {
    if (why) *why = std::strerror(-r);
    return nullptr;
  }
  Systemd().sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUsec);
  return bus;
}

std::optional<std::string> GetTextProperty(sd_bus* bus, const char* destination, const char* path,
                                           const char* interface, const char* member,
                                           const char* type, std::string* why) {
  Error error;
  sd_bus_message* raw = nullptr;
  int r = Systemd().sd_bus_get_property(bus, destination, path, interface, member, error.get(),
                                        &raw, type);
  Message reply(raw);
  if (r < 0) {
    if (why) *why = error.describe(r);
    return std::nullopt;
  }
  const char* value = nullptr;
  // The first character of type names the basic type to read. value points into the reply, so it
  // is copied into a string below while reply is still alive.
  r = Systemd().sd_bus_message_read_basic(reply.get(), type[0], &value);
  if (r <= 0 || value == nullptr) {
    if (why) *why = "unexpected reply";
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace tarvox::dbus
