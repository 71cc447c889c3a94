#pragma once

// The part of the AP location query that is the same on every system: the
// datagram sent, what an answer must be to count, and the location kept.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvox::detail {

inline constexpr char kApGroup[] = "228.0.0.8";
inline constexpr unsigned char kApQuery[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x06};
// Bytes of a datagram read at most.
inline constexpr size_t kApAnswerMax = 1024;

// The terminal's own link: the interface that holds its address, and the
// subnet on it.
struct ApLink {
  unsigned index = 0;
  uint32_t mask = 0;  // network order
};

void ClearApLocation();

// Logs what sending the query came to: the bytes sent, or the error.
void LogApQuerySent(long sent, long error, bool interrupted);

// Takes one received datagram: counted as ignored (false) unless it came in
// on the terminal's interface from a sender of its subnet; an answer with
// text after its 12-byte head becomes the location. `data` holds `size`
// bytes and room for one more.
bool TakeApAnswer(char* data, size_t size, uint32_t sender, unsigned arrivedOn, uint32_t localIp,
                  const ApLink& link);

// Logs the end of the read: errors, and how many datagrams were ignored.
void LogApReadError(long error, bool interrupted);
void LogApReadEnd(int ignored, bool deadline);

}  // namespace tarvox::detail
