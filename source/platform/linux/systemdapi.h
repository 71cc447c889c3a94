#pragma once

#include <libudev.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-hwdb.h>

namespace tarvox {

// libsystemd and libudev, loaded the first time the bus, the hardware
// database or sysfs is asked for rather than when the program starts: with
// what they pull in (libgcrypt, liblzma, liblz4, libcap...) they cost about a
// megabyte to every run, and most runs of the command line never ask.
//
// The members keep the libraries' own names and the headers' own types, so a
// call reads as before and a signature cannot drift from the library's.
#define TARVOX_SYSTEMD_FUNCTIONS(X) \
  X(sd_bus_call)                    \
  X(sd_bus_call_method)             \
  X(sd_bus_error_free)              \
  X(sd_bus_error_has_name)          \
  X(sd_bus_error_is_set)            \
  X(sd_bus_flush_close_unref)       \
  X(sd_bus_get_events)              \
  X(sd_bus_get_fd)                  \
  X(sd_bus_get_property)            \
  X(sd_bus_get_timeout)             \
  X(sd_bus_match_signal)            \
  X(sd_bus_message_append)          \
  X(sd_bus_message_append_array)    \
  X(sd_bus_message_close_container) \
  X(sd_bus_message_enter_container) \
  X(sd_bus_message_exit_container)  \
  X(sd_bus_message_new_method_call) \
  X(sd_bus_message_open_container)  \
  X(sd_bus_message_peek_type)       \
  X(sd_bus_message_read)            \
  X(sd_bus_message_read_array)      \
  X(sd_bus_message_read_basic)      \
  X(sd_bus_message_skip)            \
  X(sd_bus_message_unref)           \
  X(sd_bus_new)                     \
  X(sd_bus_open_system)             \
  X(sd_bus_open_user)               \
  X(sd_bus_process)                 \
  X(sd_bus_set_address)             \
  X(sd_bus_set_bus_client)          \
  X(sd_bus_set_method_call_timeout) \
  X(sd_bus_slot_unref)              \
  X(sd_bus_start)                   \
  X(sd_hwdb_get)                    \
  X(sd_hwdb_new)                    \
  X(sd_hwdb_new_from_path)          \
  X(sd_hwdb_unref)

#define TARVOX_UDEV_FUNCTIONS(X)            \
  X(udev_device_get_devtype)                \
  X(udev_device_get_driver)                 \
  X(udev_device_get_parent)                 \
  X(udev_device_get_sysattr_value)          \
  X(udev_device_new_from_subsystem_sysname) \
  X(udev_device_unref)                      \
  X(udev_new)                               \
  X(udev_unref)

#define TARVOX_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
struct SystemdApi {
  TARVOX_SYSTEMD_FUNCTIONS(TARVOX_LIBRARY_MEMBER)
};
struct UdevApi {
  TARVOX_UDEV_FUNCTIONS(TARVOX_LIBRARY_MEMBER)
};
#undef TARVOX_LIBRARY_MEMBER

// The loaded library, or nullptr when it cannot be loaded or lacks a
// function (said once in the log); every later call gives the same answer.
// Safe from any thread.
const SystemdApi* LoadSystemd();
const UdevApi* LoadUdev();

// The loaded library; only where LoadSystemd() (LoadUdev()) gave a non-null
// answer, which holds wherever a bus, message, database or device from it is
// at hand.
const SystemdApi& Systemd();
const UdevApi& Udev();

}  // namespace tarvox
