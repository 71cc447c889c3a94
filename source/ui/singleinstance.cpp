/*
 * Keeps one running client per socket path and lets a later start hand it a command instead of
 * running. A file lock beside the socket decides who may run; the local socket carries one numeric
 * command per line, and the listening side, InstanceMarker, answers "1\n" only after emitting the
 * show/hide command. ClaimInstance runs before Listen, since Listen removes a socket file it
 * cannot bind.
 */
#include "ui/singleinstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstdlib>

#include "core/log.h"

namespace tarvox {
namespace {

// A command line is a few digits; anything longer is not ours.
constexpr qint64 kMaxCommandLine = 16;
constexpr char kAnswer[] = "1\n";

}  // namespace

// XDG_RUNTIME_DIR is used when set and non-empty, otherwise configDir; a slash is added only when
// missing, and an empty configDir leaves the marker name as a relative path.
QString InstanceSocketPath(const std::string& configDir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : configDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return QString::fromStdString(dir) + QLatin1String(kInstanceMarker);
}

bool SendToRunningInstance(const QString& path, int command, int timeoutMs) {
  return AskRunningInstance(path, command, timeoutMs) == InstanceAnswer::Answered;
}

// Only a missing or refusing server means NoInstance; a connect timeout or any other error is
// NoAnswer. Each of the connect, write and read waits gets the full timeoutMs, so one call can
// take several times that.
InstanceAnswer AskRunningInstance(const QString& path, int command, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) {
    const auto error = socket.error();
    return error == QLocalSocket::ServerNotFoundError ||
                   error == QLocalSocket::ConnectionRefusedError
               ? InstanceAnswer::NoInstance
               : InstanceAnswer::NoAnswer;
  }
  socket.write(QByteArray::number(command) + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return InstanceAnswer::NoAnswer;
  // The running instance answers once it has acted on the command.
  while (!socket.canReadLine()) {
    // Loops because one read may deliver only part of a line.
    if (!socket.waitForReadyRead(timeoutMs)) return InstanceAnswer::NoAnswer;
  }
  // Anything but the exact reply, including a longer line, counts as NoAnswer.
  return socket.readLine() == kAnswer ? InstanceAnswer::Answered : InstanceAnswer::NoAnswer;
}

// Retries every 100 ms while another process holds the lock: an instance that answers ends this
// start at once, and after waitMs with no answer it ends too; both return without the lock and
// without setting isInstance.
InstanceClaim ClaimInstance(const QString& socketPath, int waitMs) {
  static constexpr char kName[] = "InstanceMarker";
  const std::string lockPath = socketPath.toStdString() + ".lock";
  QElapsedTimer waited;
  waited.start();
  InstanceClaim claim;
  for (;;) {
    bool heldElsewhere = false;
    claim.lock = ExclusiveFileLock::TryAcquire(lockPath, &heldElsewhere);
    // A lock failure not caused by another holder stops retrying and goes on without the lock.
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
  // Even with the lock, a server that answers or hangs at the socket means another client is
  // there, so this start ends and drops the lock; only NoInstance makes it the instance.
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

InstanceMarker::InstanceMarker(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
  // UserAccessOption limits connections to the same user.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &InstanceMarker::onConnection);
}

InstanceMarker::~InstanceMarker() = default;

bool InstanceMarker::Listen(const QString& path) {
  if (m_server->isListening()) return true;
  if (!m_server->listen(path)) {
    // Nobody listens there (the caller asked first, holding the instance
    // lock), so the socket file is left over from a run that ended without
    // removing it.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
      WriteLog(0, kLogWarn, "InstanceMarker: cannot listen at '%s': %s", path.toUtf8().constData(),
               m_server->errorString().toUtf8().constData());
      return false;
    }
  }
  return true;
}

bool InstanceMarker::IsListening() const { return m_server->isListening(); }

void InstanceMarker::onConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto handle = [this, socket] {
      if (!socket->canReadLine()) {
        // Data beyond kMaxCommandLine with no newline aborts the connection; less waits for the
        // next readyRead.
        if (socket->bytesAvailable() > kMaxCommandLine) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(kMaxCommandLine).trimmed();
      bool ok = false;
      const int command = line.toInt(&ok);
      // Only the show/hide command is taken from outside.
      if (ok && command == kCommandShowHide) {
        // Any other command gets no reply before the disconnect, which the asking side reads as
        // NoAnswer.
        emit commandReceived(command);
        socket->write(kAnswer);
        socket->flush();
      }
      socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    // The line may have arrived before the connection was taken.
    if (socket->bytesAvailable() > 0) handle();
  }
}

}  // namespace tarvox
