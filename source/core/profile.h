#pragma once

#include <functional>
#include <string>
#include <vector>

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

// The ping tool's remembered hosts: section "MRU", "Entries" and "Host#0",
// "Host#1", ... A host name never needs more than 255 bytes, and no list is
// read past 256 entries, whatever "Entries" claims.
constexpr size_t kMruHostMax = 255;
constexpr int kMruEntriesMax = 256;

// The remembered hosts in order; empty entries are skipped.
std::vector<std::string> LoadMruHosts(const IniFile& profile);
// Writes "Entries" and one "Host#%d" per host (each cut to kMruHostMax), at
// most kMruEntriesMax of them.
bool SaveMruHosts(IniFile& profile, const std::vector<std::string>& hosts);

}  // namespace tarvox
