/*
 * Tests DeviceFactsReader, which names a device's vendor and model from a compiled hardware
 * database keyed by modalias and reads the other facts from sysfs. One test compiles a small
 * database of its own with systemd-hwdb. Another shows that a missing database only empties the
 * names, and the last checks the system's database where one exists.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/devicefacts.h"
#include "platform/linux/linuxplatform.h"
#include "platform/testprocess.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// A hardware database of our own, compiled by systemd-hwdb like the system's.
TEST(HardwareDatabase, NamesVendorAndModelByModalias) {
  if (!test::HaveProgram("/usr/bin/systemd-hwdb")) GTEST_SKIP() << "systemd-hwdb (package udev) not installed";
  test::TempDir root;
  ASSERT_EQ(test::RunCommand({"/usr/bin/mkdir", "-p", root.file("etc/udev/hwdb.d")}), 0);
  // The vendor entry matches every device of vendor F00D, while the model entry matches only
  // device 1234.
  test::WriteAll(root.file("etc/udev/hwdb.d/60-tarvox-test.hwdb"),
                 "pci:v0000F00D*\n"
                 " ID_VENDOR_FROM_DATABASE=Tarvox Test Vendor\n"
                 "\n"
                 "pci:v0000F00Dd00001234*\n"
                 " ID_MODEL_FROM_DATABASE=Campus NIC 9000\n"
                 "\n"
                 "usb:v1D6Bp0104*\n"
                 " ID_VENDOR_FROM_DATABASE=Tarvox USB\n"
                 " ID_MODEL_FROM_DATABASE=Travel Adapter\n");
  std::string out;
  // With --root, the compiled hwdb.bin lands under the temporary root's etc/udev, and that file is
  // then given to the reader.
  ASSERT_EQ(test::RunCommand({"/usr/bin/systemd-hwdb", "update", "--root", root.path()}, &out), 0) << out;
  const std::string bin = root.file("etc/udev/hwdb.bin");
  struct stat st {};
  ASSERT_EQ(::stat(bin.c_str(), &st), 0);

  DeviceFactsReader reader(bin);
  ASSERT_TRUE(reader.hasDatabase());
  std::string vendor, model;
  EXPECT_TRUE(reader.Lookup("pci:v0000F00Dd00001234sv00000000sd00000000bc02sc00i00", vendor, model));
  EXPECT_EQ(vendor, "Tarvox Test Vendor");
  EXPECT_EQ(model, "Campus NIC 9000");
  // Device 5678 matches only the vendor pattern, so the lookup still succeeds and the model comes
  // back empty.
  EXPECT_TRUE(reader.Lookup("pci:v0000F00Dd00005678sv00000000sd00000000bc02sc00i00", vendor, model));
  EXPECT_EQ(vendor, "Tarvox Test Vendor");
  EXPECT_EQ(model, "");
  EXPECT_TRUE(reader.Lookup("usb:v1D6Bp0104d0100dc00dsc00dp00icFFisc00ip00in00", vendor, model));
  EXPECT_EQ(model, "Travel Adapter");
  // No pattern matches this one, and an empty modalias matches nothing either.
  EXPECT_FALSE(reader.Lookup("pci:v0000BEEFd00000001", vendor, model));
  EXPECT_FALSE(reader.Lookup("", vendor, model));
}

TEST(HardwareDatabase, AMissingDatabaseOnlyCostsTheNames) {
  test::TempDir dir;
  DeviceFactsReader reader(dir.file("missing.bin"));
  EXPECT_FALSE(reader.hasDatabase());
  std::string vendor, model;
  EXPECT_FALSE(reader.Lookup("pci:v00008086d00001533", vendor, model));
  // Still reads sysfs: a software interface has no device behind it.
  const DeviceFacts lo = reader.Read("lo");
  EXPECT_FALSE(lo.hasDevice);
  EXPECT_EQ(lo.vendor, "");
}

TEST(HardwareDatabase, SystemDatabaseKnowsCommonNetworkChips) {
  // The test expects an empty path to mean the system's compiled database, and it skips where
  // there is none.
  DeviceFactsReader reader("");
  if (!reader.hasDatabase()) GTEST_SKIP() << "no compiled hardware database (package udev)";
  std::string vendor, model;
  ASSERT_TRUE(reader.Lookup("pci:v00008086d00001533sv0000FFFFsd0000FFFFbc02sc00i00", vendor, model));
  EXPECT_EQ(vendor, "Intel Corporation");
  EXPECT_EQ(model, "I210 Gigabit Network Connection");
}

}  // namespace
}  // namespace tarvox
