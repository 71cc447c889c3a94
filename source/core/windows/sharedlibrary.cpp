/*
 * Loads a system DLL by trying candidate names in turn and resolves exported symbols from it.
 * Whenever a load or a lookup fails, it logs under the caller's name.
 */
#include <windows.h>

#include <cstring>

#include "core/log.h"
#include "core/sharedlibrary.h"
#include "core/windows/widetext.h"

namespace tarvox {

SharedLibrary SharedLibrary::Open(std::initializer_list<const char*> sonames, const char* who,
                                  int level) {
  const char* tried = "";
  DWORD error = 0;
  for (const char* name : sonames) {
    // Only from the system folder: never a DLL planted beside the program
    // or in the working folder.
    if (HMODULE handle = LoadLibraryExW(Widen(name).c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_SYSTEM32))
      return {reinterpret_cast<void*>(handle), name, who};
    error = GetLastError();
    tried = name;
  }
  // Only the last name tried and its error are logged. With an empty list, these stay "" and 0.
  WriteLog(0, level, "%s: cannot load %s: error %lu", who, tried, static_cast<unsigned long>(error));
  return {nullptr, tried, who};
}

void* SharedLibrary::Symbol(const char* symbol) const {
  void* address = nullptr;
  if (m_handle) {
    const FARPROC proc = GetProcAddress(static_cast<HMODULE>(m_handle), symbol);
    static_assert(sizeof proc == sizeof address);
    // memcpy carries the function pointer into a void* without a cast between function and object
    // pointers. With a null handle, the symbol is also logged as missing.
    std::memcpy(&address, &proc, sizeof address);
  }
  if (address == nullptr) WriteLog(0, kLogError, "%s: %s lacks %s", m_who, m_name, symbol);
  return address;
}

}  // namespace tarvox
