#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/process.h"

namespace tarvox {

// What a result notification means for the session, whatever shows it.
enum class Outcome {
  None,          // progress only
  Online,        // logged in (full or intranet-only access)
  Refused,       // the server said no (code and text in the lines)
  NoTarvox,      // no Tarvox network here
  NoAddress,     // the adapter has no usable address
  Failed,        // time-out, transport failure or an unreadable reply
  Down,          // on a Tarvox network, but the Internet is not reachable
  LoggedOut,
  LogoutFailed,
  NeedCert,      // the periodic check found the terminal put offline
};

struct SessionEvent {
  std::vector<std::string> lines;  // what the output pane shows, in order
  Outcome outcome = Outcome::None;
};

// The front end's half of each result: the engine state and flags it sets
// and the texts it shows. The window adds its widgets on top; tarvox-cli
// prints the lines and maps the outcome to its exit code.
class Session {
 public:
  Session(CProcess& process, const DeploySettings& deploy) : m_process(process), m_deploy(deploy) {}
  SessionEvent Handle(uint32_t code, intptr_t lParam);

  // The failure tip: the server's text with the site's phone numbers.
  static std::string FailureTip(const LoginSnapshot& s, bool portalNet,
                                const std::string& operatorNumber);

 private:
  void ForgetNetwork();

  CProcess& m_process;
  const DeploySettings m_deploy;
};

}  // namespace tarvox
