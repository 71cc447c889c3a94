// The reference of the login benchmarks: what the protocol and this machine
// cost a client that does nothing but the login. It sends the request
// sequence of a gateway login and logout as the client sent it (the same
// URLs and bodies, taken from tarvox-sim's record of one client login), one
// blocking libcurl easy transfer per step, each step starting no sooner than
// 100 ms after the previous one started, as the certification thread paces
// its actions. libcurl is the copy the client loads, so both pay the same
// library.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tarvox::bench {

struct ReferenceStep {
  std::string method;  // "GET", "POST" or "CONNECT" (a TCP connect probe)
  std::string url;     // empty: the URL the previous reply's data.redirect_url names
  std::string body;
  // The body carries the password proof in its "challege" field: recomputed
  // from the challenge id of the previous reply.
  bool proof = false;
};

class ReferenceLogin {
 public:
  ReferenceLogin(std::vector<ReferenceStep> login, std::vector<ReferenceStep> logout,
                 std::string password);
  ~ReferenceLogin();
  ReferenceLogin(const ReferenceLogin&) = delete;
  ReferenceLogin& operator=(const ReferenceLogin&) = delete;

  // Runs the login; true when every step answered 200 and the last admitted
  // the terminal (resultCode 0 where a reply is JSON).
  bool Login();
  bool Logout();
  const std::string& error() const { return m_error; }

 private:
  bool Run(const std::vector<ReferenceStep>& steps);
  bool Step(const ReferenceStep& step);

  std::vector<ReferenceStep> m_login;
  std::vector<ReferenceStep> m_logout;
  std::string m_password;
  void* m_easy = nullptr;  // one easy handle, its cookies and connections reused
  std::string m_reply;
  std::string m_challenge;
  std::string m_redirect;
  std::string m_error;
};

// The password proof of the cloud login: the Base64 form of the password
// interleaved with the challenge id read backwards.
std::string PasswordProof(const std::string& password, const std::string& challenge);

}  // namespace tarvox::bench
