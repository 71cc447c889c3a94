// The update manifest from the download server: read without a key. Whatever
// arrives, an accepted manifest has a plain name of its kind, a positive
// size, a SHA-256 of 64 hex digits, and a signed part that ends right before
// its signature line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/update/packagesignature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const std::optional<tarvox::ParsedManifest> m = tarvox::ParseUpdateManifest(text, &why);
  if (!m) {
    if (why.empty()) std::abort();
    return 0;
  }
  const tarvox::UpdateManifest& f = m->fields;
  if (f.name.empty() || f.name.find('/') != std::string::npos || f.size == 0) std::abort();
  if (f.sha256.size() != 64 || m->signature.size() != 64) std::abort();
  if (!text.starts_with(m->signedPart)) std::abort();
  if (text.substr(m->signedPart.size(), 10) != "Signature=") std::abort();
  return 0;
}
