/*
 * Fills a buffer with zeros through explicit_bzero, whose stores compilers keep.
 */
#include <string.h>

#include "core/secureerase.h"

namespace tarvox {

void SecureEraseBytes(void* bytes, size_t size) { explicit_bzero(bytes, size); }

}  // namespace tarvox
