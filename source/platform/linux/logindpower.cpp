/*
 * Reports suspend and resume by subscribing to logind's PrepareForSleep signal on the system bus.
 * StartLogindPowerMonitor opens the bus and calls Subscribe, which registers the match and only
 * then starts a worker thread. From that point the worker alone drives the bus and runs the
 * callback on its own thread for each signal. Destroying the monitor signals the cancel flag and
 * joins the worker before the slot and the bus are released.
 */
#include "platform/linux/logindpower.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "core/log.h"
#include "platform/linux/dbus.h"
#include "platform/watchwait.h"

namespace tarvox {
namespace {

constexpr char kLogName[] = "PowerMonitor";

// The bus belongs to the constructing thread until the worker starts, and to
// the worker from then on; nothing else touches it.
class LogindPowerMonitor final : public PowerMonitor {
 public:
  LogindPowerMonitor(dbus::Bus bus, std::function<void(PowerEvent)> onEvent)
      : m_bus(std::move(bus)), m_onEvent(std::move(onEvent)) {}

  ~LogindPowerMonitor() override {
    m_cancel.Signal();
    if (m_thread.joinable()) m_thread.join();
  }

  bool Subscribe(std::string* why) {
    if (!m_cancel.valid()) {
      *why = "no eventfd";
      return false;
    }
    sd_bus_slot* slot = nullptr;
    const int r = Systemd().sd_bus_match_signal(
        m_bus.get(), &slot, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "PrepareForSleep", &LogindPowerMonitor::OnSignal, this);
    m_slot.reset(slot);
    if (r < 0) {
      *why = dbus::Error().describe(r);
      return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
  }

 private:
  static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<LogindPowerMonitor*>(userdata);
    int sleeping = 0;
    // The signal's boolean is true before sleeping and false after waking; a message that cannot
    // be read is ignored.
    if (Systemd().sd_bus_message_read(m, "b", &sleeping) <= 0) return 0;
    WriteLog(0, kLogInfo, "%s: PrepareForSleep %d", kLogName, sleeping);
    self->m_onEvent(sleeping ? PowerEvent::Suspend : PowerEvent::Resume);
    return 0;
  }

  void Run() {
    sd_bus* bus = m_bus.get();
    for (;;) {
      const int r = Systemd().sd_bus_process(bus, nullptr);
      if (r < 0) {
        WriteLog(0, kLogWarn, "%s: system bus lost (%s); suspend and resume are not seen any more.",
                 kLogName, dbus::Error().describe(r).c_str());
        return;
      }
      // Keep dispatching while sd-bus makes progress; only an idle bus is polled.
      if (r > 0) continue;
      int timeout = -1;
      uint64_t until = 0;
      // sd-bus gives an absolute CLOCK_MONOTONIC deadline in microseconds, or UINT64_MAX for none,
      // which leaves timeout at -1 so poll waits without limit. The remaining time is rounded up
      // to whole milliseconds: 1500 µs left gives (1500 + 999) / 1000 = 2 ms.
      if (Systemd().sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowUs =
            static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
        timeout = until > nowUs ? static_cast<int>((until - nowUs + 999) / 1000) : 0;
      }
      const int events = Systemd().sd_bus_get_events(bus);
      pollfd fds[2] = {
          {m_cancel.fd(), POLLIN, 0},
          {Systemd().sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events), 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      // A readable cancel descriptor means the destructor wants the worker to stop.
      if (fds[0].revents != 0) return;
    }
  }

  dbus::Bus m_bus;
  dbus::Slot m_slot;  // released before the bus
  std::function<void(PowerEvent)> m_onEvent;
  CancelFlag m_cancel;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<PowerMonitor> StartLogindPowerMonitor(const std::string& busAddress,
                                                      std::function<void(PowerEvent)> onEvent) {
  std::string why;
  dbus::Bus bus = dbus::Open(dbus::BusKind::System, busAddress, &why);
  if (!bus) {
    WriteLog(0, kLogInfo, "%s: no system bus (%s); suspend and resume are not seen.", kLogName,
             why.c_str());
    return nullptr;
  }
  auto monitor = std::make_unique<LogindPowerMonitor>(std::move(bus), std::move(onEvent));
  if (!monitor->Subscribe(&why)) {
    WriteLog(0, kLogInfo, "%s: cannot watch logind (%s); suspend and resume are not seen.",
             kLogName, why.c_str());
    return nullptr;
  }
  return monitor;
}

}  // namespace tarvox
