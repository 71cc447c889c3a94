/*
 * Test helpers that run a private dbus-daemon and a python3-dbusmock service on it, so platform
 * code can be tested without the host's buses. PrivateBus::Start must succeed before address,
 * WaitForName or Connect are used, because they all rely on the address the daemon printed.
 * DbusMock::Start takes a started PrivateBus and runs the mock as that bus's system bus. It
 * returns only once the mock owns its bus name, and log then reads what the mock has recorded.
 */
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/testprocess.h"
#include "support/tempdir.h"

namespace tarvox::test {

constexpr char kPython[] = "/usr/bin/python3";

// A dbus-daemon of the test's own, with a configuration that lets everyone
// own and call everything, listening on a socket in a temporary folder.
class PrivateBus {
 public:
  bool Start() {
    // Without the daemon binary the bus cannot start, and callers treat false as a failure.
    if (!HaveProgram("/usr/bin/dbus-daemon")) return false;
    const std::string conf = m_dir.file("bus.conf");
    WriteAll(conf,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:path=" + m_dir.file("bus") + "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n");
    // --print-address makes the daemon write its listening address as its first output line, which
    // is read next; --nofork keeps the daemon as the tracked child.
    if (!m_daemon.Start({"/usr/bin/dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address"},
                        {}, true))
      return false;
    // Waits up to 20 seconds for that line; a missing or empty line means the daemon did not come
    // up.
    auto line = m_daemon.ReadLine(std::chrono::seconds(20));
    if (!line || line->empty()) return false;
    m_address = *line;
    return true;
  }

  const std::string& address() const { return m_address; }
  const TempDir& dir() const { return m_dir; }

  // Waits until someone owns `name` on the bus.
  bool WaitForName(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    sd_bus_set_address(bus, m_address.c_str());
    // Marks the connection as a bus client, so sd-bus performs the bus handshake that a message
    // bus requires before method calls.
    sd_bus_set_bus_client(bus, 1);
    bool owned = false;
    if (sd_bus_start(bus) >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      // Polls NameHasOwner every 50 ms until the name is owned or the limit passes; a failed call
      // counts as not yet owned.
      while (!owned && std::chrono::steady_clock::now() < deadline) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               name.c_str()) >= 0) {
          int has = 0;
          sd_bus_message_read(reply, "b", &has);
          owned = has != 0;
        }
        // sd_bus_message_unref accepts a null reply, so this also runs after failed calls.
        sd_bus_message_unref(reply);
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    sd_bus_flush_close_unref(bus);
    return owned;
  }

  // A connection for the test's own calls (free with sd_bus_flush_close_unref).
  sd_bus* Connect() const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    sd_bus_set_address(bus, m_address.c_str());
    sd_bus_set_bus_client(bus, 1);
    // A failed start releases the half-made connection and yields null.
    if (sd_bus_start(bus) < 0) {
      sd_bus_flush_close_unref(bus);
      return nullptr;
    }
    return bus;
  }

 private:
  TempDir m_dir;
  ChildProcess m_daemon;
  std::string m_address;
};

inline bool HaveDbusMock() {
  // Both the interpreter and an importable dbusmock module are needed; the import works exactly
  // when the command exits 0.
  return HaveProgram(kPython) && RunCommand({kPython, "-c", "import dbusmock"}) == 0;
}

// python3-dbusmock serving a template on the private bus as the system bus.
class DbusMock {
 public:
  bool Start(const PrivateBus& bus, const std::string& busName, const std::string& templ,
             const std::string& parameters = "{}") {
    // The shared counter gives each mock its own log in the bus folder: mock-1.log, mock-2.log and
    // so on.
    m_log = bus.dir().file("mock-" + std::to_string(++Counter()) + ".log");
    // --system together with DBUS_SYSTEM_BUS_ADDRESS puts the mock on the private bus as its
    // system bus.
    if (!m_process.Start({kPython, "-m", "dbusmock", "--system", "--template", templ, "-p", parameters,
                          "-l", m_log},
                         {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()}, true))
      return false;
    // Start returns only after the mock owns busName, so callers can make calls to it at once.
    return bus.WaitForName(busName);
  }
  // The calls the mock has logged so far.
  std::string log() const { return ReadAll(m_log); }

 private:
  static int& Counter() {
    // A function-local static, shared by all DbusMock objects in the process.
    static int n = 0;
    return n;
  }
  ChildProcess m_process;
  std::string m_log;
};

}  // namespace tarvox::test
