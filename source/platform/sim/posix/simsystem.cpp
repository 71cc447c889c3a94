/*
 * POSIX helpers for the simulated platform: reading, atomically replacing and watching the
 * simulation file, reading environment variables and testing for executables. The watch puts an
 * inotify watch on the file's folder and hands WaitForBurst a drain callback that reads every
 * pending event and reports whether any concerned the file's own name.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/uniquefd.h"
#include "platform/sim/simsystem.h"
#include "platform/watchwait.h"

namespace tarvox {
namespace {

// Watches the folder of the simulation file, since editors and tests
// usually replace the file rather than write into it.
class SimAddressWatch final : public AddressWatch {
 public:
  explicit SimAddressWatch(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "sim.json" gives folder "." and name "sim.json"; "/sim.json" gives "/"; "/tmp/a/sim.json"
    // gives "/tmp/a".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Non-blocking, so Drain can read until EAGAIN; on a failed watch the descriptor is dropped
    // and valid() turns false.
    m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_inotify.valid() &&
        ::inotify_add_watch(m_inotify.get(), dir.c_str(),
                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE) < 0)
      m_inotify.reset();
  }
  // Both the inotify descriptor and the cancel flag must exist; WatchSimFile returns nullptr
  // otherwise.
  bool valid() const { return m_inotify.valid() && m_cancel.valid(); }

  WatchResult WaitForChange() override {
    return WaitForBurst(m_inotify.get(), m_cancel, [this] { return Drain(); });
  }
  void Cancel() override { m_cancel.Signal(); }

 private:
  // Reads all queued events: Relevant when one names the file or the queue overflowed, since lost
  // events may have concerned it; Nothing for other names in the folder.
  DrainResult Drain() {
    alignas(inotify_event) char buf[4096];
    DrainResult result = DrainResult::Nothing;
    for (;;) {
      const ssize_t n = ::read(m_inotify.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN ? result : DrainResult::Error;
      }
      if (n == 0) return result;
      // Events are variable length: a fixed header, then ev.len name bytes; the header is copied
      // out with memcpy rather than read in place.
      for (size_t off = 0; off + sizeof(inotify_event) <= static_cast<size_t>(n);) {
        inotify_event ev{};
        std::memcpy(&ev, buf + off, sizeof ev);
        const char* name = buf + off + sizeof(inotify_event);
        if ((ev.mask & IN_Q_OVERFLOW) != 0) result = DrainResult::Relevant;
        // IN_IGNORED means the kernel dropped the watch, so later waits could never fire.
        if ((ev.mask & IN_IGNORED) != 0) return DrainResult::Error;  // the folder is gone
        // The name is padded with NUL bytes up to ev.len, hence strnlen.
        if (ev.len > 0 && m_name == std::string(name, strnlen(name, ev.len)))
          result = DrainResult::Relevant;
        off += sizeof(inotify_event) + ev.len;
      }
    }
  }

  UniqueFd m_inotify;
  std::string m_name;
  CancelFlag m_cancel;
};

}  // namespace

std::unique_ptr<AddressWatch> WatchSimFile(const std::string& path) {
  auto watch = std::make_unique<SimAddressWatch>(path);
  if (!watch->valid()) return nullptr;
  return watch;
}

std::optional<std::string> ReadSimFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// On failure errno is saved into error before anything else can change it.
bool ReplaceSimFile(const std::string& from, const std::string& to, int& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  return false;
}

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Tests execute permission with access(), which checks the real user's rights.
bool IsProgramFile(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace tarvox
