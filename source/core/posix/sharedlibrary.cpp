/*
 * Opens the first loadable of several library names through dlopen and looks up symbols in it with
 * dlsym, logging each failure under the caller's label.
 */
#include "core/sharedlibrary.h"

#include <dlfcn.h>

#include "core/log.h"

namespace tarvox {

SharedLibrary SharedLibrary::Open(std::initializer_list<const char*> sonames, const char* who,
                                  int level) {
  const char* tried = "";
  for (const char* name : sonames) {
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than at a
    // later call.
    if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return {handle, name, who};
    tried = name;
  }
  // The reason is the last attempt's.
  const char* why = ::dlerror();
  WriteLog(0, level, "%s: cannot load %s: %s", who, tried, why ? why : "");
  return {nullptr, tried, who};
}

void* SharedLibrary::Symbol(const char* symbol) const {
  // A library that never loaded yields null for every symbol, and each such lookup is logged as an
  // error.
  void* address = m_handle ? ::dlsym(m_handle, symbol) : nullptr;
  if (address == nullptr) WriteLog(0, kLogError, "%s: %s lacks %s", m_who, m_name, symbol);
  return address;
}

}  // namespace tarvox
