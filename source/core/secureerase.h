#pragma once

#include <cstddef>
#include <string>

namespace tarvox {

// Overwrites every byte a string holds (its whole capacity, not only its
// length) in a way the compiler cannot drop, then empties it. For copies of
// a password that are no longer needed, so that a memory image taken later
// does not hold them.
void SecureErase(std::string& secret);

// The same for a buffer (one implementation per system).
void SecureEraseBytes(void* bytes, size_t size);

// Erases its string when it goes out of scope.
class ErasedOnExit {
 public:
  explicit ErasedOnExit(std::string& secret) : m_secret(secret) {}
  ~ErasedOnExit() { SecureErase(m_secret); }
  ErasedOnExit(const ErasedOnExit&) = delete;
  ErasedOnExit& operator=(const ErasedOnExit&) = delete;

 private:
  std::string& m_secret;
};

}  // namespace tarvox
