#include "frontend/qt/mainwindow/singleinstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/log.h"

namespace tarvox {
namespace {

using Clock = std::chrono::steady_clock;

// A command line is a few digits; anything longer is not ours.
constexpr size_t kMaxCommandLine = 16;
constexpr char kAnswer[] = "1\n";
// A later start writes its line as soon as it is connected; a peer silent for
// longer only holds a descriptor.
constexpr int kSilentPeerMs = 3000;
// Far more than the later starts that ever knock at once; beyond it a flood
// of connections is closed at once instead of eating the UI's descriptors.
constexpr int kMaxConnections = 16;
// Pending connections the kernel keeps until the UI thread takes them.
constexpr int kBacklog = 50;
// After an accept failure (out of descriptors), a pause before the next try,
// so that a listener that stays readable does not spin the UI thread.
constexpr int kAcceptPauseMs = 1000;

std::string SocketFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The address of the socket file; false when the path does not fit into it.
bool LocalAddress(const std::string& file, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (file.empty() || file.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, file.data(), file.size());
  return true;
}

const sockaddr* AsSockaddr(const sockaddr_un& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

// Waits until fd is ready for `events` (or hung up); false once the deadline
// has passed.
bool WaitUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

std::string_view TrimmedLine(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

std::optional<int> CommandOfLine(std::string_view line) {
  const std::string_view digits = TrimmedLine(line);
  int command = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, command);
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return command;
}

// The listening socket at file, user-only; invalid with the reason in *why.
UniqueFd ListenAt(const std::string& file, std::string* why) {
  sockaddr_un address;
  if (!LocalAddress(file, address)) {
    *why = "the path is too long for a local socket";
    return {};
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    *why = std::strerror(errno);
    return {};
  }
  if (::bind(fd.get(), AsSockaddr(address), sizeof address) != 0) {
    // Nobody listens there (the caller asked first, holding the instance
    // lock), so the socket file is left over from a run that ended without
    // removing it.
    if (errno != EADDRINUSE || ::unlink(file.c_str()) != 0 ||
        ::bind(fd.get(), AsSockaddr(address), sizeof address) != 0) {
      *why = std::strerror(errno);
      return {};
    }
  }
  // A socket file's mode is checked at connect time and nobody can connect
  // before listen, so the file is private before anyone can use it.
  if (::chmod(file.c_str(), S_IRWXU) != 0 || ::listen(fd.get(), kBacklog) != 0) {
    *why = std::strerror(errno);
    ::unlink(file.c_str());
    return {};
  }
  return fd;
}

}  // namespace

QString InstanceSocketPath(const std::string& configDir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : configDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return QString::fromStdString(dir) + QLatin1String(kInstanceMarker);
}

bool SendToRunningInstance(const QString& path, int command, int timeoutMs) {
  return AskRunningInstance(path, command, timeoutMs) == InstanceAnswer::Answered;
}

InstanceAnswer AskRunningInstance(const QString& path, int command, int timeoutMs) {
  const auto timeout = std::chrono::milliseconds(timeoutMs);
  sockaddr_un address;
  // A socket that cannot even be named is one nobody listens at.
  if (!LocalAddress(SocketFileName(path), address)) return InstanceAnswer::NoInstance;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return InstanceAnswer::NoAnswer;

  const auto connectBy = Clock::now() + timeout;
  while (::connect(fd.get(), AsSockaddr(address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return InstanceAnswer::NoInstance;
    // EAGAIN: the instance's queue of pending connections is full; it lives.
    if (errno != EAGAIN || Clock::now() >= connectBy) return InstanceAnswer::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const std::string line = std::to_string(command) + '\n';
  const auto writeBy = Clock::now() + timeout;
  for (size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && WaitUntil(fd.get(), POLLOUT, writeBy)) {
      continue;
    } else {
      return InstanceAnswer::NoAnswer;
    }
  }

  // The running instance answers once it has acted on the command.
  std::string answer;
  const auto answerBy = Clock::now() + timeout;
  while (answer.find('\n') == std::string::npos) {
    if (answer.size() > kMaxCommandLine) return InstanceAnswer::NoAnswer;
    char buffer[kMaxCommandLine];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || errno != EAGAIN || !WaitUntil(fd.get(), POLLIN, answerBy)) {
      return InstanceAnswer::NoAnswer;
    }
  }
  return answer.compare(0, answer.find('\n') + 1, kAnswer) == 0 ? InstanceAnswer::Answered
                                                                : InstanceAnswer::NoAnswer;
}

InstanceClaim ClaimInstance(const QString& socketPath, int waitMs) {
  static constexpr char kName[] = "InstanceMarker";
  const std::string lockPath = socketPath.toStdString() + ".lock";
  QElapsedTimer waited;
  waited.start();
  InstanceClaim claim;
  for (;;) {
    bool heldElsewhere = false;
    claim.lock = ExclusiveFileLock::TryAcquire(lockPath, &heldElsewhere);
    if (claim.lock || !heldElsewhere) break;
    // The running instance may still be starting: it listens soon.
    if (AskRunningInstance(socketPath, kCommandShowHide) == InstanceAnswer::Answered) return claim;
    if (waited.elapsed() > waitMs) {
      WriteLog(0, kLogWarn, "%s: the running instance does not answer; this start ends.", kName);
      return claim;
    }
    QThread::msleep(100);
  }
  if (!claim.lock)
    WriteLog(0, kLogWarn, "%s: cannot lock '%s'; starting without the lock.", kName,
             lockPath.c_str());
  switch (AskRunningInstance(socketPath, kCommandShowHide)) {
    case InstanceAnswer::Answered:
      claim.lock.reset();
      return claim;
    case InstanceAnswer::NoAnswer:
      WriteLog(0, kLogWarn, "%s: the running instance does not answer; this start ends.", kName);
      claim.lock.reset();
      return claim;
    case InstanceAnswer::NoInstance:
      break;
  }
  claim.isInstance = true;
  return claim;
}

// One accepted connection on the UI thread: reads its single command line as
// the bytes arrive, never waiting for them, and ends itself when the line is
// handled, is not ours, or does not come in time.
class InstanceMarker::Connection : public QObject {
 public:
  Connection(UniqueFd fd, InstanceMarker* marker)
      : QObject(marker),
        m_marker(marker),
        m_fd(std::move(fd)),
        m_notifier(new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this)) {
    ++m_marker->m_connections;
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    QTimer::singleShot(kSilentPeerMs, this, [this] { finish(); });
  }
  ~Connection() override { m_notifier->setEnabled(false); }  // before the descriptor closes

 private:
  void onReadable() {
    for (;;) {
      char buffer[kMaxCommandLine + 1];
      const size_t room = sizeof buffer - m_line.size();
      const ssize_t n = ::recv(m_fd.get(), buffer, room, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;  // the rest comes later
      if (n <= 0) return finish();           // gone before a whole line
      m_line.append(buffer, static_cast<size_t>(n));
      const size_t end = m_line.find('\n');
      if (end != std::string::npos) {
        if (end < kMaxCommandLine) return onLine(std::string_view(m_line).substr(0, end));
        return finish();
      }
      if (m_line.size() > kMaxCommandLine) return finish();
    }
  }

  void onLine(std::string_view line) {
    // Only the show/hide command is taken from outside.
    if (CommandOfLine(line) == kCommandShowHide) {
      const QPointer<QObject> alive(this);
      emit m_marker->commandReceived(kCommandShowHide);
      if (!alive) return;
      // Two bytes always fit into a fresh connection's empty send buffer.
      (void)!::send(m_fd.get(), kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
    }
    finish();
  }

  // Closes the connection at once; the object goes once the event loop has
  // left its handlers.
  void finish() {
    if (!m_fd) return;
    m_notifier->setEnabled(false);
    m_fd.reset();
    --m_marker->m_connections;
    deleteLater();
  }

  InstanceMarker* m_marker;  // parent
  UniqueFd m_fd;
  QSocketNotifier* m_notifier;  // child
  std::string m_line;
};

InstanceMarker::InstanceMarker(QObject* parent) : QObject(parent) {}

InstanceMarker::~InstanceMarker() {
  if (!m_listener) return;
  m_notifier->setEnabled(false);
  ::unlink(m_path.c_str());
}

bool InstanceMarker::Listen(const QString& path) {
  if (m_listener) return true;
  const std::string file = SocketFileName(path);
  std::string why;
  m_listener = ListenAt(file, &why);
  if (!m_listener) {
    WriteLog(0, kLogWarn, "InstanceMarker: cannot listen at '%s': %s", file.c_str(), why.c_str());
    return false;
  }
  m_path = file;
  m_notifier = new QSocketNotifier(m_listener.get(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &InstanceMarker::onConnection);
  return true;
}

bool InstanceMarker::IsListening() const { return m_listener.valid(); }

void InstanceMarker::onConnection() {
  // A batch at a time: a peer that keeps connecting cannot keep the UI
  // thread here; the notifier fires again for the rest.
  for (int taken = 0; taken < kBacklog; ++taken) {
    UniqueFd peer(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN) {
        m_notifier->setEnabled(false);
        QTimer::singleShot(kAcceptPauseMs, this, [this] { m_notifier->setEnabled(true); });
      }
      return;
    }
    // The folder and the file are private already; a process of another
    // user that still gets here is not heard.
    ucred peerUser{};
    socklen_t size = sizeof peerUser;
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &peerUser, &size) != 0 ||
        peerUser.uid != ::geteuid()) {
      WriteLog(0, kLogWarn, "InstanceMarker: ignored a connection of user %ld.",
               static_cast<long>(peerUser.uid));
      continue;
    }
    if (m_connections >= kMaxConnections) continue;
    new Connection(std::move(peer), this);
  }
}

}  // namespace tarvox
