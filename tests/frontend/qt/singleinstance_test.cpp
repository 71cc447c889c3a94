// The single-instance marker's socket as later starts and other local
// processes meet it: what it acts on, what it ignores, and that no peer can
// hold up the window or its descriptors.
#include "frontend/qt/mainwindow/singleinstance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/uniquefd.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof a.sun_path - 1));
  return a;
}

// A local process as plain as it gets: connects, says what the test wants and
// hears what comes back, without ever blocking the instance on this thread.
class Peer {
 public:
  explicit Peer(const std::string& path)
      : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    const sockaddr_un a = AddressOf(path);
    m_connected = ::connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  bool connected() const { return m_connected; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void endWriting() { ::shutdown(m_fd.get(), SHUT_WR); }
  // Whether the instance has closed the connection, taking what it sent.
  bool closed() {
    for (;;) {
      char buffer[64];
      const ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
      if (n > 0) {
        m_heard.append(buffer, static_cast<size_t>(n));
        continue;
      }
      return n == 0 || errno != EAGAIN;
    }
  }
  // What the instance sent before it closed; nullopt while it keeps the
  // connection open past timeoutMs (the instance runs meanwhile).
  std::optional<std::string> heardUntilClosed(int timeoutMs) {
    if (!QTest::qWaitFor([this] { return closed(); }, timeoutMs)) return std::nullopt;
    return m_heard;
  }

 private:
  UniqueFd m_fd;
  bool m_connected = false;
  std::string m_heard;
};

struct ListeningMarker {
  test::TempDir runtime;
  std::string path = runtime.file(kInstanceMarker);
  InstanceMarker marker;
  int received = 0;
  ListeningMarker() {
    QObject::connect(&marker, &InstanceMarker::commandReceived, [this](int command) {
      EXPECT_EQ(command, kCommandShowHide);
      ++received;
    });
  }
  bool listen() { return marker.Listen(QString::fromStdString(path)); }
};

TEST(InstanceMarker, ActsOnlyOnTheShowHideLineOfAtMostSixteenBytes) {
  ListeningMarker m;
  ASSERT_TRUE(m.listen());
  struct Case {
    const char* what;
    std::string sent;
    bool endWriting;
    bool acted;
  } const cases[] = {
      {"the command", "32771\n", false, true},
      {"with blanks around it", " 32771\r\n", false, true},
      {"the first of two lines", "32771\n65278\n", false, true},
      {"sixteen bytes with the newline", "000000000032771\n", false, true},
      {"seventeen bytes with the newline", "0000000000032771\n", false, false},
      {"a long line without a newline", std::string(40, '3'), false, false},
      {"another command", "65278\n", false, false},
      {"not a number", "show\n", false, false},
      {"a number too large for a command", "99999999999999\n", false, false},
      {"an empty line", "\n", false, false},
      {"the command without its newline, then the end", "32771", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = m.received;
    Peer peer(m.path);
    ASSERT_TRUE(peer.connected());
    peer.send(c.sent);
    if (c.endWriting) peer.endWriting();
    const auto heard = peer.heardUntilClosed(5000);
    ASSERT_TRUE(heard) << "the instance kept the connection open";
    EXPECT_EQ(*heard, c.acted ? "1\n" : "");
    EXPECT_EQ(m.received, before + (c.acted ? 1 : 0));
  }
}

// A later start asks from its own process; here from another thread, while
// this one runs the instance.
InstanceAnswer AskWhileRunning(const std::string& path, int timeoutMs = 3000) {
  auto answer = std::async(std::launch::async, [&path, timeoutMs] {
    return AskRunningInstance(QString::fromStdString(path), kCommandShowHide, timeoutMs);
  });
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      30000));
  return answer.get();
}

TEST(InstanceMarker, ASilentPeerHoldsUpNoLaterStartAndIsClosedSoon) {
  ListeningMarker m;
  ASSERT_TRUE(m.listen());
  Peer silent(m.path);
  ASSERT_TRUE(silent.connected());
  QTest::qWait(100);  // the instance has taken it
  EXPECT_EQ(AskWhileRunning(m.path), InstanceAnswer::Answered);
  EXPECT_EQ(m.received, 1);
  const auto heard = silent.heardUntilClosed(15000);
  ASSERT_TRUE(heard) << "a silent peer kept its connection";
  EXPECT_EQ(*heard, "");
}

TEST(InstanceMarker, AFloodOfConnectionsHoldsFewDescriptorsAndPasses) {
  ListeningMarker m;
  ASSERT_TRUE(m.listen());
  std::vector<std::unique_ptr<Peer>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<Peer>(m.path));
    ASSERT_TRUE(flood.back()->connected());
  }
  QTest::qWait(300);
  int heldOpen = 0;
  for (auto& peer : flood) heldOpen += peer->closed() ? 0 : 1;
  EXPECT_GT(heldOpen, 0);
  EXPECT_LE(heldOpen, 16);
  for (auto& peer : flood) ASSERT_TRUE(peer->heardUntilClosed(15000));
  // Once they are gone, a later start is heard again.
  EXPECT_EQ(AskWhileRunning(m.path), InstanceAnswer::Answered);
  EXPECT_EQ(m.received, 1);
}

TEST(InstanceMarker, TheSocketIsUserOnlyAndGoesWithTheInstance) {
  ListeningMarker m;
  const mode_t umaskBefore = ::umask(0);  // whatever the process's umask says
  const bool listening = m.listen();
  ::umask(umaskBefore);
  ASSERT_TRUE(listening);
  EXPECT_TRUE(m.marker.IsListening());
  EXPECT_TRUE(m.listen());  // a second call keeps the socket
  struct stat st {};
  ASSERT_EQ(::stat(m.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  auto marker = std::make_unique<InstanceMarker>();
  const std::string other = m.runtime.file("other");
  ASSERT_TRUE(marker->Listen(QString::fromStdString(other)));
  EXPECT_TRUE(std::filesystem::exists(other));
  marker.reset();
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(AskRunningInstance(QString::fromStdString(other), kCommandShowHide, 500),
            InstanceAnswer::NoInstance);
}

TEST(InstanceMarker, APathTooLongForASocketLeavesTheClientUnmarked) {
  test::TempDir runtime;
  // sun_path holds 108 bytes with the terminating zero.
  const std::string name(108 - runtime.path().size(), 'm');
  const QString path = QString::fromStdString(runtime.file(name));
  ASSERT_EQ(path.size(), 108);
  InstanceMarker marker;
  EXPECT_FALSE(marker.Listen(path));
  EXPECT_FALSE(marker.IsListening());
  EXPECT_FALSE(std::filesystem::exists(path.toStdString()));
  EXPECT_EQ(AskRunningInstance(path, kCommandShowHide, 500), InstanceAnswer::NoInstance);
  const InstanceClaim claim = ClaimInstance(path, 0);
  EXPECT_TRUE(claim.isInstance);
  EXPECT_TRUE(claim.lock);

  // One byte less fits.
  const QString fits = path.chopped(1);
  EXPECT_TRUE(marker.Listen(fits));
  EXPECT_EQ(AskWhileRunning(fits.toStdString()), InstanceAnswer::Answered);
}

TEST(InstanceMarker, APeerOfAnotherUserIsNotHeard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ListeningMarker m;
  ASSERT_TRUE(m.listen());
  // Open the way on purpose, so that only the peer check stands in between.
  ASSERT_EQ(::chmod(m.runtime.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(m.path.c_str(), 0777), 0);
  const sockaddr_un address = AddressOf(m.path);
  constexpr uid_t kNobody = 65534;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    (void)!::send(fd, "32771\n", 6, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    char answer[4];
    ::_exit(::recv(fd, answer, sizeof answer, MSG_DONTWAIT) > 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 2) GTEST_SKIP() << "the other user cannot reach the temporary folder";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the instance answered a process of another user";
  EXPECT_EQ(m.received, 0);
}

}  // namespace
}  // namespace tarvox
