// Every thread of a program that links this file gets the crash handler's
// alternate signal stack when it starts, so that a stack overflow on any
// thread still reaches the handler. It is linked into the programs
// themselves, so this pthread_create comes before the C library's for every
// caller (the C++ library and Qt included).
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "crash/crashdump.h"

namespace {

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct ThreadStart {
  void* (*routine)(void*);
  void* arg;
};

CreateFn NextCreate() {
  static const CreateFn next = [] {
    void* symbol = ::dlsym(RTLD_NEXT, "pthread_create");
    CreateFn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
  }();
  return next;
}

extern "C" void* StartWithCrashStack(void* p) {
  const ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  tarvox::ArmCrashStackForThisThread();
  return start.routine(start.arg);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) noexcept {
  const CreateFn next = NextCreate();
  if (next == nullptr) return EAGAIN;
  auto* start = new (std::nothrow) ThreadStart{routine, arg};
  if (start == nullptr) return next(thread, attr, routine, arg);
  const int rc = next(thread, attr, StartWithCrashStack, start);
  if (rc != 0) delete start;
  return rc;
}
