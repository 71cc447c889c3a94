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
//   std::string ControlCall(hostPort, method, path, body);  // reply body
#ifdef _WIN32
#include "support/windows/simprocess.h"
#else
#include "support/posix/simprocess.h"
#endif
