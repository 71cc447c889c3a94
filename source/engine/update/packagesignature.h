#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

// Update packages are trusted through a signed manifest published beside
// each package (<package URL>.manifest). It is a short text, LF line ends,
// exactly these lines in this order:
//
//   TarvoxAssist update manifest 1
//   Version=1.1.5
//   Kind=deb
//   Name=TarvoxAssist_1.1.5_amd64.deb
//   Size=12345678
//   SHA256=<64 lower-case hex digits of the package>
//   Mandatory=0
//   Signature=<Base64 of the 64-byte ECDSA P-256 signature, r then s>
//
// The signature is ECDSA over P-256 with SHA-256 of every byte before the
// "Signature=" line, written as the raw big-endian r and s of 32 bytes each
// (the form the Windows system crypto takes as it is). The site's public key
// in deploy.ini is the Base64 of the 65-byte uncompressed point (04 | X | Y).

constexpr size_t kManifestMax = 4096;

struct UpdateManifest {
  std::string version;  // up to four dot-separated numbers
  std::string kind;     // the name's extension; "file" for a name without one
  std::string name;     // plain file name
  uint64_t size = 0;    // at least 1
  std::string sha256;   // 64 lower-case hex digits
  bool mandatory = false;
};

struct ParsedManifest {
  UpdateManifest fields;
  std::string_view signedPart;  // into the parsed text
  std::string signature;        // 64 raw bytes
};

// Reads the manifest's form without any key; nullopt with the reason in
// `why` for anything that is not exactly the form above.
std::optional<ParsedManifest> ParseUpdateManifest(std::string_view text, std::string* why);

// The manifest's fields when its form is right and its signature verifies
// under `publicKeyBase64`; nullopt with the reason otherwise.
std::optional<UpdateManifest> VerifyUpdateManifest(std::string_view text,
                                                   std::string_view publicKeyBase64,
                                                   std::string* why);

// True when `signature` (64 bytes, r then s) signs `data` with ECDSA P-256 /
// SHA-256 under the key. Any malformed input is a failed check.
bool VerifyEcdsaP256(std::string_view data, std::string_view signature,
                     std::string_view publicKeyBase64);

// True when the key setting has the form of a P-256 public key.
bool IsUsablePublicKey(std::string_view publicKeyBase64);

// SHA-256 fed piece by piece, so a package is hashed while it is read.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  bool ok() const { return m_ctx != nullptr && m_ok; }
  void Update(const void* data, size_t length);
  // Lower-case hex; empty when anything failed.
  std::string FinishHex();

 private:
  void* m_ctx = nullptr;
  bool m_ok = false;
};

}  // namespace tarvox
