/*
 * Builds a throwaway PKI in the given folder by running the openssl tool three times: a
 * self-signed P-256 CA, a server key and request with CN login, then the server certificate signed
 * by that CA. ok is true only when every command exits 0; && stops at the first failure.
 */
#pragma once

#include <cstdlib>
#include <string>

#include "support/tempdir.h"

namespace tarvox::test {

// A test certificate authority and a server certificate for one IP address,
// made by the openssl tool.
struct TestPki {
  explicit TestPki(const test::TempDir& dir, const std::string& ip) {
    ca = dir.file("ca.pem");
    cert = dir.file("server.pem");
    key = dir.file("server.key");
    const std::string caKey = dir.file("ca.key");
    const std::string csr = dir.file("server.csr");
    const std::string ext = dir.file("ext.cnf");
    // The subjectAltName IP entry lets a client that checks the server by IP address accept the
    // certificate.
    test::WriteAll(ext, "subjectAltName=IP:" + ip + "\n");
    const std::string q = " >/dev/null 2>&1";
    ok = std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                      " -keyout " + caKey + " -out " + ca + " -subj /CN=TarvoxTestCA -days 1" + q)
                         .c_str()) == 0 &&
         std::system(("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                      " -keyout " + key + " -out " + csr + " -subj /CN=login" + q)
                         .c_str()) == 0 &&
         std::system(("openssl x509 -req -in " + csr + " -CA " + ca + " -CAkey " + caKey +
                      " -CAcreateserial -out " + cert + " -days 1 -extfile " + ext + q)
                         .c_str()) == 0;
  }
  bool ok = false;
  std::string ca, cert, key;
};

}  // namespace tarvox::test
