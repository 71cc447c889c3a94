// libsystemd and libudev are loaded when first needed: a function the
// installed library lacks, or a name resolved to the wrong symbol, must fail
// here rather than as a missing bus or blank adapter facts on a user's machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/systemdapi.h"

namespace tarvox {
namespace {

struct Entry {
  std::string name;
  const void* loaded;
  const void* linked;  // what the linker binds the same name to in this program
};

#define TARVOX_TEST_ENTRY(name) \
  {#name, reinterpret_cast<const void*>(api->name), reinterpret_cast<const void*>(&::name)},

TEST(LoadedSystemLibraries, EveryFunctionIsTheOneTheLinkerWouldBind) {
  std::vector<Entry> entries;
  if (const SystemdApi* api = LoadSystemd()) {
    entries = {TARVOX_SYSTEMD_FUNCTIONS(TARVOX_TEST_ENTRY)};
  } else {
    ADD_FAILURE() << "libsystemd.so.0 did not load with every function listed";
  }
  if (const UdevApi* api = LoadUdev()) {
    const std::vector<Entry> udev = {TARVOX_UDEV_FUNCTIONS(TARVOX_TEST_ENTRY)};
    entries.insert(entries.end(), udev.begin(), udev.end());
  } else {
    ADD_FAILURE() << "libudev.so.1 did not load with every function listed";
  }
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_NE(e.loaded, nullptr);
    EXPECT_EQ(e.loaded, e.linked);
  }
}

#undef TARVOX_TEST_ENTRY

}  // namespace
}  // namespace tarvox
