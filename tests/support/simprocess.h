#pragma once

// tarvox-sim as a child process of a test, and one plain HTTP exchange with
// its control endpoint: what differs per system behind one small interface.
//
//   class SimProcess {
//    public:
//     // Starts `python3 tarvox-sim --scenario FILE ARGS...` and waits up to
//     // `limit` for its READY line; the JSON after "READY ", or empty (with
//     // the reason in `why` when there is one).
//     std::string Start(const std::string& scenarioFile,
//                       const std::vector<std::string>& args,
//                       std::chrono::seconds limit, std::string& why);
//     // Ends it (through the control endpoint where signals cannot reach
//     // it); false when it did not end within `grace`.
//     bool Stop(const std::string& control, std::chrono::seconds grace);
//   };
#ifdef _WIN32
#include "support/windows/simprocess.h"
#else
#include "support/posix/simprocess.h"
#endif

#include <cstdlib>
#include <string>

#include "support/sockets.h"

namespace tarvox::test {

// One plain HTTP/1.0 exchange with the control endpoint; the reply body
// (empty when it does not answer within 10 s).
inline std::string ControlCall(const std::string& hostPort, const char* method,
                               const std::string& path, const std::string& body) {
  StartTestSockets();
  const size_t colon = hostPort.find(':');
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(hostPort.c_str() + colon + 1)));
  ::inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &a.sin_addr);
  const TestSocket s(NewTestSocket(SOCK_STREAM));
  if (!s) return {};
  std::string reply;
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = std::string(method) + " " + path + " HTTP/1.0\r\nHost: " +
                                hostPort + "\r\nContent-Type: application/json\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                body;
    if (::send(s.get(), request.data(), static_cast<IoSize>(request.size()), kSendNoSignal) ==
        static_cast<long>(request.size())) {
      char buf[65536];
      while (WaitAny({s.get()}, 10000) == 0) {
        const auto n = ::recv(s.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
      }
    }
  }
  const size_t split = reply.find("\r\n\r\n");
  return split == std::string::npos ? std::string() : reply.substr(split + 4);
}

}  // namespace tarvox::test
