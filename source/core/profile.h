#pragma once

#include <functional>
#include <string>

#include "core/inistore.h"

namespace tarvox {

// Sixteen random bytes for a new installation identifier; injectable so that
// tests get fixed identifiers.
using GuidSource = std::function<void(unsigned char (&bytes)[16])>;
GuidSource DefaultGuidSource();

// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X" of a GUID's fields.
std::string FormatAppUuid(const unsigned char (&bytes)[16]);

constexpr size_t kAppUuidMax = 127;

// Reads "Device"/"AppUuid" from the application profile; when it is empty,
// makes a new one, writes it back and returns it.
std::string LoadAppUuid(IniFile& profile, const GuidSource& source = DefaultGuidSource());

}  // namespace tarvox
