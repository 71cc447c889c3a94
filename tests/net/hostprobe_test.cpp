/*
 * Tests the host probing helpers: a raw DNS A-record query, host lookup with a fallback to that
 * query, a DNS cache flush hook, and a TCP reachability check. DnsReply builds answers from the
 * exact query bytes a fake UDP server captured. DnsQueryTest points the query code at that server
 * through SetDnsServerPort and puts the standard port back afterwards. The cases check the query
 * encoding, rotating identifiers, bounds-checked parsing of answers, refusal of names that cannot
 * be encoded, and the error codes and log lines each failure produces.
 */
#include "net/hostprobe.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <string>
#include <vector>

#include "support/dnsserver.h"
#include "support/httpserver.h"
#include "support/logcapture.h"
#include "support/loopback.h"

namespace tarvox {
namespace {

#ifdef _WIN32
// Windows sockets report WSA codes where POSIX uses errno values, so the log lines checked later
// are built from the matching platform constant.
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kTimedOut = WSAETIMEDOUT;
#else
constexpr int kRefused = ECONNREFUSED;
constexpr int kTimedOut = ETIMEDOUT;
#endif

using test::Datagram;
using test::FakeDnsServer;

// Builds replies to a captured query: its question, then the given records.
class DnsReply {
 public:
  // Copying the query keeps its identifier and question, so a reply from done() with no records
  // has an answer count of zero.
  explicit DnsReply(const Datagram& query) : m_out(query) {
    m_out[2] = 0x81;  // response, recursion desired and available
    m_out[3] = 0x80;
  }
  DnsReply& id(uint16_t value) {
    m_out[0] = static_cast<uint8_t>(value >> 8);
    m_out[1] = static_cast<uint8_t>(value);
    return *this;
  }
  // A record whose owner points back at the question name.
  DnsReply& record(uint16_t type, std::vector<uint8_t> data) {
    // 0xc00c is a DNS compression pointer to offset 12. That is where the question name starts,
    // just after the fixed 12-byte header.
    put16(0xc00c);
    put16(type);
    put16(1);  // class IN
    put16(0);  // TTL: one hour
    put16(3600);
    put16(static_cast<uint16_t>(data.size()));
    m_out.insert(m_out.end(), data.begin(), data.end());
    ++m_answers;
    // Bytes 6 and 7 hold the big-endian answer count, rewritten after each record so it always
    // matches the records appended.
    m_out[6] = static_cast<uint8_t>(m_answers >> 8);
    m_out[7] = static_cast<uint8_t>(m_answers);
    return *this;
  }
  DnsReply& a(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return record(1, {b0, b1, b2, b3});
  }
  // Trimming bytes off the end produces a datagram whose last record is shorter than its declared
  // length.
  DnsReply& cutBy(size_t bytes) {
    m_out.resize(m_out.size() - bytes);
    return *this;
  }
  Datagram done() const { return m_out; }

 private:
  void put16(uint16_t v) {
    m_out.push_back(static_cast<uint8_t>(v >> 8));
    m_out.push_back(static_cast<uint8_t>(v));
  }

  Datagram m_out;
  uint16_t m_answers = 0;
};

// The identifier is the first two bytes of the datagram, read big-endian.
uint16_t IdOf(const Datagram& q) { return static_cast<uint16_t>((q[0] << 8) | q[1]); }

class DnsQueryTest : public ::testing::Test {
 protected:
  // Resetting the port both before and after each test means a test that fails while pointed at
  // its fake server does not affect the next one.
  void SetUp() override { SetDnsServerPort(kDnsPort); }
  void TearDown() override { SetDnsServerPort(kDnsPort); }

  void serve(FakeDnsServer::Responder responder) {
    // Each call replaces the previous server, so the port given to SetDnsServerPort always belongs
    // to the server answering now.
    m_server = std::make_unique<FakeDnsServer>(test::TestLoopbackAddress(), std::move(responder));
    ASSERT_TRUE(m_server->ok());
    SetDnsServerPort(m_server->port());
  }

  test::LogCapture m_log;
  std::unique_ptr<FakeDnsServer> m_server;
};

TEST_F(DnsQueryTest, QueryForShortNameIs22BytesAndAnswerIsTaken) {
  serve([](const Datagram& q) { return std::vector<Datagram>{DnsReply(q).a(10, 1, 2, 3).done()}; });
  std::string ip;
  EXPECT_EQ(DnsQuery(m_server->address(), "a.bc", &ip), 0);
  EXPECT_EQ(ip, "10.1.2.3");
  const auto queries = m_server->queries();
  ASSERT_EQ(queries.size(), 1u);
  const Datagram& q = queries[0];
  // Everything after the random identifier, byte for byte.
  const Datagram expected = {0x01, 0x00, 0, 1,   0,   0, 0, 0, 0, 0,
                             1,    'a',  2, 'b', 'c', 0, 0, 1, 0, 1};
  // 12 header bytes, plus 6 for the name (1 a 2 b c 0), plus 2 for the type and 2 for the class,
  // gives 22. The flags 0x0100 ask for recursion.
  ASSERT_EQ(q.size(), 22u);
  EXPECT_EQ(Datagram(q.begin() + 2, q.end()), expected);
  EXPECT_NE(m_log.text().find("a.bc 的IP地址为: 10.1.2.3"), std::string::npos) << m_log.text();
}

TEST_F(DnsQueryTest, IdentifierChangesBetweenQueries) {
  serve([](const Datagram& q) { return std::vector<Datagram>{DnsReply(q).a(10, 0, 0, 1).done()}; });
  for (int i = 0; i < 8; ++i) EXPECT_EQ(DnsQuery(m_server->address(), "portal.example"), 0);
  const auto queries = m_server->queries();
  ASSERT_EQ(queries.size(), 8u);
  bool differs = false;
  // Random identifiers can repeat, so the test only requires that the eight queries are not all
  // the same.
  for (const auto& q : queries) differs = differs || IdOf(q) != IdOf(queries[0]);
  EXPECT_TRUE(differs) << "eight queries with one identifier";
}

TEST_F(DnsQueryTest, AnswersAreReadSafely) {
  const std::vector<uint8_t> cname = {6, 'p', 'o', 'r', 't', 'a', 'l', 0xc0, 0x0c};
  struct Case {
    const char* name;
    FakeDnsServer::Responder responder;
    int rc;
    std::string ip;
    const char* log;
  };
  const Case cases[] = {
      {"answer count 0",
       [](const Datagram& q) { return std::vector<Datagram>{DnsReply(q).done()}; }, -1, "",
       "Can't resove portal.example ip address"},
      {"CNAME before the A record, another record after it",
       [&](const Datagram& q) {
         return std::vector<Datagram>{
             DnsReply(q).record(5, cname).a(10, 9, 8, 7).record(16, {3, 'x', 'y', 'z'}).done()};
       },
       0, "10.9.8.7", nullptr},
      {"no A record among the answers",
       [&](const Datagram& q) {
         return std::vector<Datagram>{DnsReply(q).record(5, cname).done()};
       },
       -1, "", "Can't resove portal.example ip address"},
      {"datagram cut inside the A record",
       [](const Datagram& q) {
         return std::vector<Datagram>{DnsReply(q).a(10, 1, 1, 1).cutBy(2).done()};
       },
       -1, "", "Can't resove portal.example ip address"},
      {"datagram shorter than a header",
       [](const Datagram& q) { return std::vector<Datagram>{Datagram(q.begin(), q.begin() + 5)}; },
       -1, "", "Can't resove portal.example ip address"},
      {"a reply with a wrong identifier is ignored",
       [](const Datagram& q) {
         // A reply whose identifier does not match is dropped. With nothing else arriving, the
         // query ends the way a timeout does, logging "recvfrom err!".
         return std::vector<Datagram>{
             DnsReply(q).id(static_cast<uint16_t>(IdOf(q) + 1)).a(6, 6, 6, 6).done()};
       },
       -1, "", "recvfrom err!"},
      {"the right reply after a wrong one is taken",
       [](const Datagram& q) {
         return std::vector<Datagram>{
             DnsReply(q).id(static_cast<uint16_t>(IdOf(q) ^ 0x8000)).a(6, 6, 6, 6).done(),
             DnsReply(q).a(10, 2, 2, 2).done()};
       },
       0, "10.2.2.2", nullptr},
      {"no reply within a second", [](const Datagram&) { return std::vector<Datagram>{}; }, -1, "",
       "recvfrom err!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.responder);
    std::string ip = "untouched";
    EXPECT_EQ(DnsQuery(m_server->address(), "portal.example", &ip), c.rc);
    // On failure the output string must remain "untouched"; it is written only when the query
    // returns 0.
    EXPECT_EQ(ip, c.rc == 0 ? c.ip : "untouched");
    if (c.log) {
      EXPECT_NE(m_log.text().find(c.log), std::string::npos) << m_log.text();
    }
    // Dropping the server before the next case releases its socket; serve then binds a new one
    // with that case's responder.
    m_server.reset();
  }
}

TEST_F(DnsQueryTest, NamesThatCannotBeAskedSendNothing) {
  serve([](const Datagram& q) { return std::vector<Datagram>{DnsReply(q).a(10, 0, 0, 1).done()}; });
  // Each name is refused before sending: empty, an empty leading label, an empty middle label, a
  // 64-byte label (over the 63 a DNS label allows), and a 254-byte name.
  for (const std::string& name : {std::string(), std::string(".example"), std::string("a..b"),
                                  std::string(64, 'x') + ".ex", std::string(254, 'y')}) {
    EXPECT_EQ(DnsQuery(m_server->address(), name), -1) << name;
  }
  // An empty server address also fails, and the check after it shows no datagram ever reached the
  // fake server.
  EXPECT_EQ(DnsQuery("", "a.example"), -1);
  EXPECT_TRUE(m_server->queries().empty());
}

TEST(GetHostIp, SystemResolverAnswersLocalhost) {
  HostTable table;
  // Filling every slot with "stale" shows the lookup clears slots it does not use, such as the
  // last one.
  table.fill("stale");
  std::atomic<int> fallback{0};
  ASSERT_TRUE(gethostip("localhost", "", table, fallback));
  EXPECT_EQ(table[0], "127.0.0.1");
  EXPECT_TRUE(table[kHostTableSize - 1].empty());
  // A fallback count of 0 means the system resolver answered and no direct query was needed.
  EXPECT_EQ(fallback.load(), 0);
}

TEST(GetHostIp, FallsBackToDirectQueryAndSetsFlag) {
  test::LogCapture log;
  struct Result {
    bool found = false;
    HostTable table;
    int flag = 0;
    bool missingFound = true;
    int missingFlag = 0;
  } r;
  // RunInPrivateNetwork returns false when it cannot create a separate network namespace, and the
  // test then skips.
  const bool ran = test::RunInPrivateNetwork([&] {
    // Inside, the system resolver has nothing to ask; our own query goes to
    // a fake server on this namespace's loopback.
    FakeDnsServer dns("127.0.0.1", [](const Datagram& q) {
      return std::vector<Datagram>{DnsReply(q).a(10, 20, 30, 40).done()};
    });
    if (!dns.ok()) return;
    SetDnsServerPort(dns.port());
    std::atomic<int> fallback{0};
    // The system resolver fails for the .invalid name, so the answer must come from the direct
    // query to the fake server, and the fallback flag becomes 1.
    r.found = gethostip("portal.tarvox.invalid", "127.0.0.1", r.table, fallback);
    r.flag = fallback.load();

    // When the direct query gets no reply either, gethostip returns false and leaves the flag at
    // 0.
    FakeDnsServer silent("127.0.0.2", [](const Datagram&) { return std::vector<Datagram>{}; });
    std::atomic<int> untouched{0};
    HostTable table;
    SetDnsServerPort(silent.port());
    r.missingFound = gethostip("portal.tarvox.invalid", "127.0.0.2", table, untouched);
    r.missingFlag = untouched.load();
    SetDnsServerPort(kDnsPort);
  });
  if (!ran) GTEST_SKIP() << "not in a private network namespace, and cannot make one (needs root)";
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.table[0], "10.20.30.40");
  EXPECT_TRUE(r.table[1].empty());
  EXPECT_EQ(r.flag, 1);
  EXPECT_FALSE(r.missingFound);
  EXPECT_EQ(r.missingFlag, 0);
  EXPECT_NE(log.text().find("gethostip: gethostbyname portal.tarvox.invalid fail"),
            std::string::npos);
}

TEST(FlushDnsCache, CallsThePlatformHook) {
  // With no hook registered, the flush does nothing, so only the two calls made while the hook was
  // set are counted.
  FlushDnsCache();  // no hook: nothing happens
  int flushed = 0;
  SetSystemDnsFlushHook([&] { ++flushed; });
  FlushDnsCache();
  FlushDnsCache();
  SetSystemDnsFlushHook(nullptr);
  FlushDnsCache();
  EXPECT_EQ(flushed, 2);
}

TEST(PingIPPort, OpenRefusedAndSilentPorts) {
  test::LogCapture log;
  const std::string address = test::TestLoopbackAddress();
  test::HttpServer open(address);
  ASSERT_TRUE(open.ok());
  EXPECT_TRUE(PingIPPort(address, open.port()));

  test::ClosedPort refused(address);
  ASSERT_NE(refused.port(), 0);
  EXPECT_FALSE(PingIPPort(address, refused.port()));
  // A refused connect is reported through select, and the log line carries the platform's refused
  // error code.
  EXPECT_NE(log.text().find("PingIPPort: Error in select: " + std::to_string(kRefused)),
            std::string::npos)
      << log.text();

  test::StalledListener silent(address);
  ASSERT_TRUE(silent.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PingIPPort(address, silent.port()));
  // It gives up after its own second, not at the system's connect time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_NE(log.text().find("PingIPPort: Error in select: " + std::to_string(kTimedOut)),
            std::string::npos);
}

TEST(PingIPPort, BadAddressOrPortIsFalse) {
  // 256 is not a valid octet and "gateway" is not a numeric address; ports 0 and 65536 fall
  // outside 1 to 65535.
  EXPECT_FALSE(PingIPPort("10.0.0.256", 8060));
  EXPECT_FALSE(PingIPPort("gateway", 8060));
  EXPECT_FALSE(PingIPPort("127.0.0.1", 0));
  EXPECT_FALSE(PingIPPort("127.0.0.1", 65536));
}

}  // namespace
}  // namespace tarvox
