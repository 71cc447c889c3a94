#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/credentials.h"
#include "platform/privatebus.h"

#if defined(__SANITIZE_THREAD__)
// GLib (behind libsecret) is not built for ThreadSanitizer: its own atomics
// and its slice allocator look like races between our thread and its D-Bus
// worker. Reports with a GLib frame in them are not about our code.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgobject-2.0.so\nrace:libsecret-1.so\n";
}
#endif

namespace tarvox {
namespace {

// Environment for one test (each test case runs in a process of its own,
// and these are set before any thread starts).
void SetEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

bool FileContains(const std::filesystem::path& dir, const std::string& needle) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && test::ReadAll(e.path()).find(needle) != std::string::npos) return true;
  return false;
}

TEST(FileCredentialFallback, UsedWithoutASessionBusAndKeptPrivate) {
  test::TempDir dir;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  SetEnv("XDG_RUNTIME_DIR", dir.path());  // no bus socket in there
  EXPECT_EQ(OpenSecretServiceStore(), nullptr);

  RegisterPlatformCredentialStore();
  auto store = OpenCredentialStore(dir.path());
  ASSERT_TRUE(store);
  EXPECT_STREQ(store->Name(), "file");
  ASSERT_TRUE(store->Store("user01", "p@ss word"));
  EXPECT_EQ(store->Load("user01"), std::optional<std::string>("p@ss word"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("credentials").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  SetCredentialStoreFactory(nullptr);
}

// A gnome-keyring of the suite's own on a private session bus, its login
// keyring created and unlocked with a test password. GLib keeps one session
// connection per process, so the suite shares one bus and keyring.
class SecretServiceTest : public ::testing::Test {
 protected:
  struct Keyring {
    test::TempDir dir;
    test::PrivateBus bus;
    test::ChildProcess daemon;
    std::string skip;  // why the suite cannot run, if it cannot
  };

  static void SetUpTestSuite() {
    s_keyring = new Keyring();
    Keyring& k = *s_keyring;
    if (!test::HaveProgram("/usr/bin/gnome-keyring-daemon")) {
      k.skip = "gnome-keyring-daemon not installed (package gnome-keyring)";
      return;
    }
    if (!k.bus.Start()) {
      k.skip = "cannot start a private dbus-daemon";
      return;
    }
    const std::string home = k.dir.file("home");
    const std::string runtime = k.dir.file("run");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + k.bus.address(), "HOME=" + home,
                                          "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + home + "/data",
                                          "XDG_CONFIG_HOME=" + home + "/config"};
    if (!k.daemon.Start({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"},
                        env, true)) {
      k.skip = "gnome-keyring-daemon cannot start here";
      return;
    }
    k.daemon.Write("tarvox-test-keyring-password");
    k.daemon.CloseStdin();
    if (!k.bus.WaitForName("org.freedesktop.secrets", std::chrono::seconds(20))) {
      k.skip = "gnome-keyring-daemon did not come up on the private bus";
      return;
    }
    for (const auto& kv : env) {
      const size_t eq = kv.find('=');
      SetEnv(kv.substr(0, eq).c_str(), kv.substr(eq + 1));
    }
  }

  static void TearDownTestSuite() {
    ReleaseSecretService();  // before the bus goes away under GLib
    delete s_keyring;
    s_keyring = nullptr;
  }

  void SetUp() override {
    if (!s_keyring->skip.empty()) GTEST_SKIP() << s_keyring->skip;
  }
  void TearDown() override { SetCredentialStoreFactory(nullptr); }

  static Keyring* s_keyring;
  test::TempDir m_config;
};

SecretServiceTest::Keyring* SecretServiceTest::s_keyring = nullptr;

TEST_F(SecretServiceTest, KeepsEachAccountsPasswordExactly) {
  auto store = OpenSecretServiceStore();
  ASSERT_TRUE(store) << "the Secret Service on the private bus was not found";
  EXPECT_STREQ(store->Name(), "secret-service");
  const std::string binary("\x01\xff\xfe pass\0word \xe8\xae\xa4\xe8\xaf\x81", 20);
  const std::string longer(62, 'x');
  ASSERT_TRUE(store->Store("user01", binary));
  ASSERT_TRUE(store->Store("用户02", longer));
  EXPECT_EQ(store->Load("user01"), std::optional<std::string>(binary));
  EXPECT_EQ(store->Load("用户02"), std::optional<std::string>(longer));
  EXPECT_EQ(store->Load("user03"), std::nullopt);
  ASSERT_TRUE(store->Store("user01", "changed"));
  EXPECT_EQ(store->Load("user01"), std::optional<std::string>("changed"));
  // D-Bus carries only UTF-8 names; such an account is refused, not mangled.
  EXPECT_FALSE(store->Store("bad\xff", "x"));

  ASSERT_TRUE(store->Clear());
  EXPECT_EQ(store->Load("user01"), std::nullopt);
  EXPECT_EQ(store->Load("用户02"), std::nullopt);
}

TEST_F(SecretServiceTest, PreferredOverTheFileAndNeverWrittenInClear) {
  RegisterPlatformCredentialStore();
  auto store = OpenCredentialStore(m_config.path());
  ASSERT_TRUE(store);
  EXPECT_STREQ(store->Name(), "secret-service");
  const std::string password = "Tarvox-Secret-4711";
  ASSERT_TRUE(store->Store("user01", password));
  EXPECT_EQ(store->Load("user01"), std::optional<std::string>(password));
  EXPECT_FALSE(std::filesystem::exists(m_config.file("credentials")));
  // The keyring daemon writes its file on its own schedule; give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(std::filesystem::exists(s_keyring->dir.file("home/data/keyrings")));
  EXPECT_FALSE(FileContains(s_keyring->dir.path(), password));
  EXPECT_TRUE(store->Clear());
}

}  // namespace
}  // namespace tarvox
