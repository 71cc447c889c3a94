#include "core/secureerase.h"

namespace tarvox {

void SecureErase(std::string& secret) {
  // Growing to the capacity reaches the bytes past the length that an
  // earlier, longer value left behind, without reallocating.
  secret.resize(secret.capacity());
  SecureEraseBytes(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tarvox
