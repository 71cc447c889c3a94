#pragma once

#include <initializer_list>

namespace tarvox {

// A library loaded when it is first needed rather than when the program
// starts, for libraries that cost a start-up dearly and that many runs never
// use. Never unloaded: TLS and GLib libraries keep exit handlers and
// singletons of their own.
class SharedLibrary {
 public:
  // The first of `sonames` that loads. When none does, the result is not
  // loaded and the reason is logged at `level` under `who`.
  static SharedLibrary Open(std::initializer_list<const char*> sonames, const char* who,
                            int level);

  bool loaded() const { return m_handle != nullptr; }
  const char* name() const { return m_name; }

  // Points `slot` at `symbol` (searched in the library and what it loads);
  // false, and logged as an error, when the library lacks it.
  template <typename Function>
  bool Resolve(Function*& slot, const char* symbol) const {
    slot = reinterpret_cast<Function*>(Symbol(symbol));
    return slot != nullptr;
  }

 private:
  SharedLibrary(void* handle, const char* name, const char* who)
      : m_handle(handle), m_name(name), m_who(who) {}
  void* Symbol(const char* symbol) const;

  void* m_handle;
  const char* m_name;
  const char* m_who;
};

}  // namespace tarvox
