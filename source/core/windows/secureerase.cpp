/*
 * Wipes memory through SecureZeroMemory, whose writes the compiler does not remove.
 */
#include <windows.h>

#include "core/secureerase.h"

namespace tarvox {

void SecureEraseBytes(void* bytes, size_t size) { SecureZeroMemory(bytes, size); }

}  // namespace tarvox
