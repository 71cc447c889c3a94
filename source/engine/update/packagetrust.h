#pragma once

#include <string>
#include <vector>

namespace tarvox {

// Windows installer packages carry the publisher's Authenticode signature.
// The system's verdict alone is not enough: it accepts any certificate that
// chains to a trusted root (and some systems accept self-signed ones), so
// the signing certificate itself must also be one the site named, by the
// SHA-256 fingerprint of its DER encoding (what
// `openssl x509 -noout -fingerprint -sha256` prints).

// The fingerprints of a setting: 64 hex digits each, colons and case
// ignored, separated by commas, blanks or semicolons; malformed entries are
// dropped. Lower-case hex without colons.
std::vector<std::string> CertificateFingerprints(const std::string& setting);

// True when the system's signature check (WinVerifyTrust) accepts the file
// and its signer's certificate is one of `fingerprints`; the reason
// otherwise. Always false where the system has no such check.
bool PackageSignedByPublisher(const std::string& path, const std::vector<std::string>& fingerprints,
                              std::string* why);

}  // namespace tarvox
