#include "core/threadtune.h"

#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#include <sys/prctl.h>
#endif

namespace tarvox {

void NameThisThread(const char* name) {
#if defined(__linux__)
  char shortName[16] = {};
  std::strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
#else
  (void)name;
#endif
}

void WakeThisThreadOnTime() {
#if defined(__linux__)
  // One nanosecond is the least slack the kernel takes (0 means "default").
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace tarvox
