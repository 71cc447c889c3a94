/*
 * Replays a recorded login or logout as plain libcurl transfers on one reused easy handle. Run
 * paces the steps and clears cookies. Step sends one request, or a bare TCP probe for CONNECT, and
 * keeps the challenge id and redirect address found in each reply's data. A later proof step
 * rewrites its body with PasswordProof of them, and a later empty-URL step calls the kept address.
 * The first failure stops the sequence and leaves its reason in m_error.
 */
#include "reference_login.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <thread>

#include "core/base64.h"
#include "core/json.h"
#include "net/posix/curlapi.h"

namespace tarvox::bench {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl write callback that appends each chunk to the std::string given as write data. Returning
// the full size tells libcurl every byte was taken; a smaller value would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* reply) {
  static_cast<std::string*>(reply)->append(data, size * count);
  return size * count;
}

// A member of the reply's data, which the servers send as an object or as
// a text holding one.
std::string DataMember(const std::string& reply, const char* name) {
  const JsonTree tree = ParseJson(reply);
  const JsonNode data = tree.get().Member("data");
  if (const char* inner = data.String()) {
    const JsonTree nested = ParseJson(inner);
    const char* text = nested.get().Member(name).String();
    return text ? text : "";
  }
  const char* text = data.Member(name).String();
  return text ? text : "";
}

// The body with its "challege" field set to `proof`.
std::string WithProof(const std::string& body, const std::string& proof) {
  const std::string key = "challege=";
  size_t at = body.rfind("&" + key);
  // Finds the last "&challege=", or the field at the very start of the body. In
  // "a=1&challege=xyz&b=2" the value starts at 13 and ends at the '&' at 16, giving
  // "a=1&challege=" + proof + "&b=2". Without the field the body is returned unchanged.
  at = at == std::string::npos ? (body.rfind(key, 0) == 0 ? 0 : std::string::npos) : at + 1;
  if (at == std::string::npos) return body;
  const size_t end = body.find('&', at);
  return body.substr(0, at + key.size()) + proof +
         (end == std::string::npos ? "" : body.substr(end));
}

// A plain TCP connect to "a.b.c.d:port", closed at once.
bool ConnectProbe(const std::string& hostPort) {
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // IPv4 only, with the port read by atoi. A failed address parse returns false before any socket
  // is made.
  to.sin_port = htons(static_cast<uint16_t>(std::atoi(hostPort.c_str() + colon + 1)));
  if (::inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &to.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string PasswordProof(const std::string& password, const std::string& challenge) {
  const std::string e = Base64Encode(password);
  // Stops at the shorter input: an encoded "ABCD" with challenge "wxyz" gives "AzByCxDw", and an
  // empty challenge gives an empty proof.
  const size_t k = std::min(e.size(), challenge.size());
  std::string proof;
  for (size_t i = 0; i < k; ++i) {
    proof += e[i];
    proof += challenge[challenge.size() - 1 - i];
  }
  return proof;
}

ReferenceLogin::ReferenceLogin(std::vector<ReferenceStep> login,
                               std::vector<ReferenceStep> logout, std::string password)
    : m_login(std::move(login)), m_logout(std::move(logout)), m_password(std::move(password)) {
  // If libcurl cannot be loaded, m_easy stays null and every Run fails with that reason.
  if (LoadCurl()) m_easy = Curl().easy_init();
}

ReferenceLogin::~ReferenceLogin() {
  if (m_easy) Curl().easy_cleanup(static_cast<CURL*>(m_easy));
}

bool ReferenceLogin::Login() { return Run(m_login); }
bool ReferenceLogin::Logout() { return Run(m_logout); }

bool ReferenceLogin::Run(const std::vector<ReferenceStep>& steps) {
  if (!m_easy) {
    m_error = "libcurl cannot be loaded";
    return false;
  }
  // The identity step sends no cookie: none is left from the last login.
  Curl().easy_setopt(static_cast<CURL*>(m_easy), CURLOPT_COOKIELIST, "ALL");
  auto next = Clock::now();
  for (const ReferenceStep& step : steps) {
    std::this_thread::sleep_until(next);
    // The first step starts at once. Each later one waits until 100 ms after the previous step
    // started, so a slow reply shortens the wait rather than adding to it.
    next = Clock::now() + std::chrono::milliseconds(100);
    if (!Step(step)) return false;
  }
  return true;
}

bool ReferenceLogin::Step(const ReferenceStep& step) {
  if (step.method == "CONNECT") {
    // The port probe: does the gateway's port take a connection.
    if (!ConnectProbe(step.url)) {
      m_error = step.url + ": no connection";
      return false;
    }
    return true;
  }
  const CurlApi& c = Curl();
  CURL* h = static_cast<CURL*>(m_easy);
  // An empty step URL takes the redirect address kept from an earlier reply. m_reply is cleared
  // only after this check, so the error can quote the previous reply.
  const std::string url = step.url.empty() ? m_redirect : step.url;
  if (url.empty()) {
    m_error = "no address to call after: " + m_reply;
    return false;
  }
  m_reply.clear();
  // body lives until easy_perform returns, since CURLOPT_POSTFIELDS keeps only the pointer.
  std::string body;
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  // An empty cookie file turns on the handle's cookie engine, so cookies set by earlier steps are
  // sent.
  c.easy_setopt(h, CURLOPT_COOKIEFILE, "");
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 4000L);
  c.easy_setopt(h, CURLOPT_TIMEOUT_MS, 30000L);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &m_reply);
  if (step.method == "POST") {
    body = step.proof ? WithProof(step.body, PasswordProof(m_password, m_challenge)) : step.body;
    c.easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  } else {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode rc = c.easy_perform(h);
  if (rc != CURLE_OK) {
    m_error = url + ": " + c.easy_strerror(rc);
    return false;
  }
  long status = 0;
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    m_error = url + ": status " + std::to_string(status);
    return false;
  }
  const std::string challenge = DataMember(m_reply, "challege_id");
  // Each value is kept only when present, so a challenge id or redirect address carries over past
  // replies that lack one.
  if (!challenge.empty()) m_challenge = challenge;
  const std::string redirect = DataMember(m_reply, "redirect_url");
  if (!redirect.empty()) m_redirect = redirect;
  return true;
}

}  // namespace tarvox::bench
