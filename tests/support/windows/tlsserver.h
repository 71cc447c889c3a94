#pragma once

// A TLS server for the Windows tests: Wine starts the host's openssl (a
// program of the build machine) in the test's own namespace, and the files
// it needs are shared through /tmp (Z:\\tmp). Only in a namespace of the
// test's own (test::RunInPrivateNetwork).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/sockets.h"

namespace tarvox::test {

// A folder under the build machine's /tmp, seen from Windows as Z:\tmp\...
class SharedDir {
 public:
  SharedDir() {
    std::random_device rd;
    m_unix = "/tmp/tarvox-wintls-" + std::to_string(rd());
    CreateDirectoryW(folder().c_str(), nullptr);
  }
  ~SharedDir() {
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
  }
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;
  std::string unix(const std::string& name) const { return m_unix + "/" + name; }
  std::filesystem::path folder() const {
    std::wstring p = L"Z:" + std::wstring(m_unix.begin(), m_unix.end());
    for (wchar_t& c : p) c = c == L'/' ? L'\\' : c;
    return std::filesystem::path(p);
  }
  std::filesystem::path windows(const std::string& name) const {
    std::string p = "Z:" + m_unix + "/" + name;
    for (char& c : p) c = c == '/' ? '\\' : c;
    return std::filesystem::path(p);
  }

 private:
  std::string m_unix;
};

// Starts a program of the build machine. Wine hands back no process handle
// for it and does not follow it to its end.
inline bool StartHostProgram(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& a : args) {
    if (!line.empty()) line += L' ';
    line += L'"' + std::wstring(a.begin(), a.end()) + L'"';
  }
  const std::wstring program = L"Z:\\usr\\bin\\" + std::wstring(args[0].begin(), args[0].end());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    return false;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return true;
}

// The run counts as done when the PEM file it writes is complete.
inline bool RunHostProgram(const std::vector<std::string>& args, const std::filesystem::path& writes) {
  if (!StartHostProgram(args)) return false;
  for (int i = 0; i < 200; ++i) {
    std::string text;
    if (std::FILE* f = _wfopen(writes.c_str(), L"rb")) {
      char buf[4096];
      size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    if (text.find("-----END") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A test authority, a server certificate it signs for `name`, and an
// openssl s_server with it on 127.0.0.1.
class TlsServer {
 public:
  TlsServer(const SharedDir& dir, const std::string& name, bool signedByCa) {
    const auto f = [&](const char* n) { return dir.unix(n); };
    const std::string q = "prime256v1";
    for (const char* old : {"ca.pem", "server.csr", "server.pem"}) {
      std::error_code ec;
      std::filesystem::remove(dir.windows(old), ec);
    }
    std::FILE* ext = _wfopen(dir.windows("ext.cnf").c_str(), L"wb");
    if (!ext) return;
    std::fprintf(ext, "subjectAltName=DNS:%s\n", name.c_str());
    std::fclose(ext);
    bool ok = RunHostProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:" + q, "-nodes", "-keyout", f("ca.key"), "-out",
                              f("ca.pem"), "-subj", "/CN=TarvoxTestCA", "-days", "1"},
                             dir.windows("ca.pem"));
    if (signedByCa) {
      ok = ok &&
           RunHostProgram({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:" + q,
                           "-nodes", "-keyout", f("server.key"), "-out", f("server.csr"), "-subj",
                           "/CN=" + name},
                          dir.windows("server.csr")) &&
           RunHostProgram({"openssl", "x509", "-req", "-in", f("server.csr"), "-CA", f("ca.pem"),
                           "-CAkey", f("ca.key"), "-CAcreateserial", "-out", f("server.pem"),
                           "-days", "1", "-extfile", f("ext.cnf")},
                          dir.windows("server.pem"));
    } else {
      ok = ok && RunHostProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:" + q, "-nodes", "-keyout", f("server.key"),
                                 "-out", f("server.pem"), "-subj", "/CN=" + name, "-days", "1",
                                 "-addext", "subjectAltName=DNS:" + name},
                                dir.windows("server.pem"));
    }
    if (!ok) return;
    uint16_t port = 0;
    { test::BindSocket(SOCK_STREAM, "127.0.0.1", 0, &port); }
    // The server ends by itself, after 6 s: Wine cannot end a program of
    // the build machine for us. Its page has no length and ends only when
    // the server closes the connection, so a request that is let through
    // completes when the server goes.
    const bool started = StartHostProgram({"timeout", "6", "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                  "-cert", f("server.pem"), "-key", f("server.key"), "-www",
                                  "-quiet"});
    if (!started) return;
    // Listening once a connection opens.
    for (int i = 0; i < 100; ++i) {
      test::TestSocket s(test::NewTestSocket(SOCK_STREAM));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        m_port = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  bool ok() const { return m_port != 0; }
  uint16_t port() const { return m_port; }

 private:
  uint16_t m_port = 0;
};

}  // namespace tarvox::test
