/*
 * Reads and checks the signed update manifest line by line and verifies its ECDSA P-256 signature.
 * ParseUpdateManifest checks the manifest's form and each field, and returns the fields, the
 * signed prefix and the raw signature. VerifyUpdateManifest runs the parse first, then
 * VerifyEcdsaP256, which checks the key's form with KeyPoint and hands the cryptography to
 * updatesys::VerifyEcdsaP256Point. signedPart is a view into the caller's text, so that text must
 * outlive the ParsedManifest. CertificateFingerprints and LowerHex normalise hex text for the
 * package-trust checks.
 */
#include "engine/update/packagesignature.h"

#include <cctype>
#include <memory>

#include "core/base64.h"
#include "core/log.h"
#include "engine/update/packagetrust.h"
#include "engine/update/updatesystem.h"

namespace tarvox {

namespace {

// One leading 0x04 byte followed by the 32-byte X and the 32-byte Y.
constexpr size_t kPointBytes = 65;
// r then s, 32 bytes each.
constexpr size_t kSignatureBytes = 64;
// Compared together with its newline, so a heading reading "manifest 10" fails.
constexpr std::string_view kFirstLine = "TarvoxAssist update manifest 1\n";

// Strips ASCII whitespace at both ends, so blanks around the key setting do not break Base64
// decoding.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::string> KeyPoint(std::string_view publicKeyBase64) {
  std::optional<std::string> key = Base64Decode(Trimmed(publicKeyBase64));
  // The key must decode to exactly 65 bytes and start with the uncompressed-point tag.
  if (!key || key->size() != kPointBytes || (*key)[0] != '\x04') return std::nullopt;
  return key;
}

bool IsDigits(std::string_view v) {
  if (v.empty()) return false;
  for (const char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

// For example, "1.1.5" has three parts and passes; "1..2", "1.2." and "1.2.3.4.5" fail. At most 9
// digits per part keeps each part below 2^31.
bool IsVersionText(std::string_view v) {
  int parts = 0;
  size_t at = 0;
  // Using <= lets the empty part after a trailing dot be examined, so it is rejected.
  while (at <= v.size()) {
    const size_t dot = v.find('.', at);
    const std::string_view part = v.substr(at, dot == std::string_view::npos ? v.npos : dot - at);
    if (!IsDigits(part) || part.size() > 9) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  return parts >= 1 && parts <= 4;
}

bool IsPlainFileName(std::string_view name) {
  // A leading dot, which also covers "." and "..", is refused.
  if (name.empty() || name.size() > 200 || name == "." || name == ".." || name.front() == '.')
    return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, space, DEL, non-ASCII bytes and both slashes are refused, so the name cannot
    // carry a path.
    if (u <= 0x20 || u >= 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

bool IsLowerHex(std::string_view v, size_t length) {
  if (v.size() != length) return false;
  for (const char c : v)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::optional<ParsedManifest> ParseUpdateManifest(std::string_view text, std::string* why) {
  std::string ignored;
  // reason refers either to the caller's string or to a local dummy, so the steps below can write
  // it unconditionally.
  std::string& reason = why != nullptr ? *why : ignored;
  // The length cap is applied before any scanning.
  if (text.size() > kManifestMax) {
    reason = "the manifest is too long";
    return std::nullopt;
  }
  if (!text.starts_with(kFirstLine)) {
    reason = "the manifest does not start with its heading";
    return std::nullopt;
  }
  static constexpr const char* kKeys[] = {"Version", "Kind",      "Name",     "Size",
                                          "SHA256",  "Mandatory", "Signature"};
  std::string_view values[std::size(kKeys)];
  size_t at = kFirstLine.size();
  size_t signatureStart = 0;
  // The seven keys must appear in this fixed order, each at the start of its own LF-terminated
  // line.
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      reason = "the manifest ends early";
      return std::nullopt;
    }
    const std::string_view line = text.substr(at, end - at);
    const std::string prefix = std::string(kKeys[i]) + "=";
    if (!line.starts_with(prefix)) {
      reason = "the manifest's line " + std::to_string(i + 2) + " is not " + kKeys[i];
      return std::nullopt;
    }
    // Everything before the Signature line, heading included, is the signed part.
    if (i + 1 == std::size(kKeys)) signatureStart = at;
    values[i] = line.substr(prefix.size());
    at = end + 1;
  }
  // The last line must end in '\n' with nothing after it; a missing final newline has already
  // failed as "ends early".
  if (at != text.size()) {
    reason = "the manifest has more after its signature";
    return std::nullopt;
  }
  ParsedManifest m;
  UpdateManifest& f = m.fields;
  f.version = std::string(values[0]);
  f.kind = std::string(values[1]);
  f.name = std::string(values[2]);
  f.sha256 = std::string(values[4]);
  if (!IsVersionText(f.version)) {
    reason = "the manifest's version is not a version";
    return std::nullopt;
  }
  // The kind is the name's extension; a name without one (a program file
  // installed in place) may be of any kind, never a package handed over.
  const bool kindFits = f.name.find('.') == std::string::npos
                            ? f.kind == "file"
                            : f.name.ends_with("." + f.kind);
  if (!IsPlainFileName(f.name) || f.kind.empty() || !kindFits) {
    reason = "the manifest's name is not a plain file name of its kind";
    return std::nullopt;
  }
  // Leading zeros are refused, "0" included, so the size is at least 1; at most 18 digits keeps
  // stoull below the uint64 limit.
  if (!IsDigits(values[3]) || values[3].size() > 18 || values[3].front() == '0') {
    reason = "the manifest's size is not a positive number";
    return std::nullopt;
  }
  f.size = std::stoull(std::string(values[3]));
  if (!IsLowerHex(f.sha256, 64)) {
    reason = "the manifest's SHA256 is not 64 lower-case hex digits";
    return std::nullopt;
  }
  // Only the exact texts "0" and "1" are accepted.
  if (values[5] != "0" && values[5] != "1") {
    reason = "the manifest's Mandatory is neither 0 nor 1";
    return std::nullopt;
  }
  f.mandatory = values[5] == "1";
  const std::optional<std::string> sig = Base64Decode(values[6]);
  if (!sig || sig->size() != kSignatureBytes) {
    reason = "the manifest's signature is not 64 bytes of Base64";
    return std::nullopt;
  }
  m.signature = *sig;
  // Built last, so only a fully valid manifest returns a view into text.
  m.signedPart = text.substr(0, signatureStart);
  return m;
}

std::optional<UpdateManifest> VerifyUpdateManifest(std::string_view text,
                                                   std::string_view publicKeyBase64,
                                                   std::string* why) {
  std::optional<ParsedManifest> m = ParseUpdateManifest(text, why);
  if (!m) return std::nullopt;
  // Only text that parsed reaches the signature check.
  if (!VerifyEcdsaP256(m->signedPart, m->signature, publicKeyBase64)) {
    if (why != nullptr) *why = "the manifest's signature does not verify under the site's key";
    return std::nullopt;
  }
  return m->fields;
}

bool IsUsablePublicKey(std::string_view publicKeyBase64) {
  return KeyPoint(publicKeyBase64).has_value();
}

// Each byte gives two digits, high nibble first; 0xA7 becomes "a7".
std::string updatesys::LowerHex(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xf];
  }
  return hex;
}

bool VerifyEcdsaP256(std::string_view data, std::string_view signature,
                     std::string_view publicKeyBase64) {
  const std::optional<std::string> point = KeyPoint(publicKeyBase64);
  // The signature length is checked here too, because this function can be called without the
  // parser.
  if (!point || signature.size() != kSignatureBytes) return false;
  return updatesys::VerifyEcdsaP256Point(data, signature, *point);
}

std::vector<std::string> CertificateFingerprints(const std::string& setting) {
  std::vector<std::string> out;
  std::string word;
  // The appended comma ends the last word. Colons are dropped and letters lowered, so "AB:CD:…"
  // becomes "abcd…"; a word that is not then exactly 64 hex digits is dropped, and duplicates are
  // kept.
  for (const char c : setting + ",") {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
      if (IsLowerHex(word, 64)) out.push_back(word);
      word.clear();
    } else if (c != ':') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

}  // namespace tarvox
