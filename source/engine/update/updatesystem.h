#pragma once

// What the update feature does differently per system: the signature and
// hash primitives (libcrypto on Linux, CNG on Windows) and the few file steps
// whose calls differ. One file of each system implements all of it
// (posix/updatesystem.cpp, windows/updatesystem.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/uniquefd.h"

namespace tarvox::updatesys {

// ECDSA P-256 / SHA-256 over `data`; `signature` is r then s (32 bytes
// each), `point` the 65-byte uncompressed public point (04 | X | Y). Any
// failure of the system's crypto is a failed check.
bool VerifyEcdsaP256Point(std::string_view data, std::string_view signature,
                          std::string_view point);

// Lower-case hex of bytes (digests, fingerprints).
std::string LowerHex(const unsigned char* bytes, size_t size);

uint32_t CurrentProcessId();

// Size of an open file; nullopt when it cannot be told.
std::optional<uint64_t> OpenFileSize(int fd);
// Up to `size` bytes; 0 at the end, -1 on an error.
int64_t ReadSome(int fd, char* buffer, size_t size);
bool WriteAll(int fd, const char* data, size_t size);
bool SyncToDisk(int fd);
// A new file of ours only (fails when anything already stands there, never
// writes through a link); on Linux runnable by its owner, as an AppImage
// copy must be.
UniqueFd CreateNewPrivateFile(const std::string& path);
// A fresh folder with a random name inside `parent` (which ends in '/'),
// for the verified copies; the folder with its trailing '/', or empty.
std::string MakeFreshFolder(const std::string& parent);

}  // namespace tarvox::updatesys
