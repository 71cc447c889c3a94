#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

// Standard Base64 with '=' padding.
std::string Base64Encode(std::string_view bytes);

// Strict decode: the length must be a multiple of 4, every character must be
// from the alphabet, and '=' may only close the last group (at most two).
// Returns nullopt on any violation.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace tarvox
