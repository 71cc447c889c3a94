#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "core/privatefile.h"
#include "core/uniquefd.h"

class QSocketNotifier;

namespace tarvox {

// The marker that tells a later start that the client already runs.
inline constexpr char kInstanceMarker[] = "TarvoxAssist-8BDAA526-CBE4-4797-8D3E-E63C8D362894";
// The show/hide command a later start sends.
constexpr int kCommandShowHide = 32771;

// The marker's local socket: in $XDG_RUNTIME_DIR (the user's private run-time
// folder) when set, else in the configuration folder (mode 0700). Never in a
// folder other users can write to.
QString InstanceSocketPath(const std::string& configDir);

// Sends a command to the instance listening at path and waits (up to
// timeoutMs for each of connecting, sending and the answer) until it has
// handled it. False when no instance answers. Any thread may call it.
bool SendToRunningInstance(const QString& path, int command, int timeoutMs = 3000);

enum class InstanceAnswer {
  Answered,    // it handled the command
  NoInstance,  // nobody listens there
  NoAnswer,    // someone listens but did not answer in time: alive, busy
};
InstanceAnswer AskRunningInstance(const QString& path, int command, int timeoutMs = 3000);

// Decides, at start, whether this process is to be the client. The instance
// holds an exclusive lock on "<socket>.lock" for its whole life. While
// another process holds it, this start sends it the show/hide command
// (waiting up to waitMs while that instance is still starting) and gives
// way. Holding the lock, it asks once more (an instance without the lock may
// listen) and gives way to any process that listens there, however slowly it
// answers; only when nobody listens is the socket taken over.
struct InstanceClaim {
  bool isInstance = false;
  std::optional<ExclusiveFileLock> lock;  // keep while the client runs
};
InstanceClaim ClaimInstance(const QString& socketPath, int waitMs = 10000);

// The running instance's side: listens at the marker's socket and reports
// each command it receives. Lives on the UI thread and never blocks it: a
// connection is read only when it has something to read, a peer gets a few
// seconds to send its line, and only a peer of the same user is heard. The
// socket file is the instance's and goes with it.
class InstanceMarker : public QObject {
  Q_OBJECT

 public:
  explicit InstanceMarker(QObject* parent = nullptr);
  ~InstanceMarker() override;

  // Takes the socket (a stale one left by a crashed run is replaced). False
  // when it cannot listen (logged), a path too long for a local socket
  // included; the client then runs unmarked.
  bool Listen(const QString& path);
  bool IsListening() const;

 signals:
  void commandReceived(int command);

 private:
  class Connection;
  void onConnection();

  UniqueFd m_listener;
  QSocketNotifier* m_notifier = nullptr;  // child; watches m_listener
  std::string m_path;                     // the socket file, removed at the end
  int m_connections = 0;                  // open Connection children
};

}  // namespace tarvox
