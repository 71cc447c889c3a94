#pragma once

#include <string>
#include <string_view>

namespace tarvox {

// True when `signature` (the 64 bytes of an Ed25519 signature, raw or as
// Base64 text) signs the whole of `data` under `publicKeyBase64` (Base64 of
// the key's 32 bytes). Any malformed input is a failed check.
bool VerifyEd25519(std::string_view data, std::string_view signature,
                   std::string_view publicKeyBase64);

// The same for a file and its detached signature file; files larger than
// kMaxSignedFile are refused.
bool VerifyFileSignature(const std::string& filePath, const std::string& signaturePath,
                         std::string_view publicKeyBase64);

constexpr size_t kMaxSignedFile = size_t{1} << 30;

// True when the key setting has the form of an Ed25519 public key.
bool IsUsablePublicKey(std::string_view publicKeyBase64);

}  // namespace tarvox
