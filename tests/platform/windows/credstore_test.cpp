/*
 * Checks the credential store that RegisterPlatformCredentialStore installs. It opens the store,
 * expects the name "credential-manager", and stores, replaces, reads and clears passwords, ending
 * with a check that the temp directory stayed empty. The factory is reset to null before the first
 * assertion, so a failed assertion cannot leave it installed.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <filesystem>

#include "core/credstore.h"
#include "platform/credentials.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

TEST(CredentialManager, KeepsEachAccountsPasswordExactlyAndNeverInAFile) {
  test::TempDir dir;
  RegisterPlatformCredentialStore();
  auto store = OpenCredentialStore(dir.path());
  SetCredentialStoreFactory(nullptr);
  ASSERT_TRUE(store);
  EXPECT_STREQ(store->Name(), "credential-manager");
  ASSERT_TRUE(store->Clear());

  // The explicit length keeps the embedded NUL, so the store must round-trip arbitrary bytes
  // rather than a C string.
  const std::string binary("p\0w\xff\x01 =&%\"'中", 15);
  // A blob of exactly the maximum size is expected to store. One byte more must fail and leave
  // nothing readable under that account.
  const std::string longest(CRED_MAX_CREDENTIAL_BLOB_SIZE, 'k');
  EXPECT_TRUE(store->Store("alice", "first"));
  EXPECT_TRUE(store->Store("alice", "second"));  // replaced, not added
  EXPECT_TRUE(store->Store("用户@example.invalid", binary));
  EXPECT_TRUE(store->Store("long", longest));
  EXPECT_FALSE(store->Store("too-long", longest + "k"));
  EXPECT_EQ(store->Load("alice"), std::optional<std::string>("second"));
  EXPECT_EQ(store->Load("用户@example.invalid"), std::optional<std::string>(binary));
  EXPECT_EQ(store->Load("long"), std::optional<std::string>(longest));
  EXPECT_EQ(store->Load("ALICE2"), std::nullopt);
  EXPECT_EQ(store->Load("too-long"), std::nullopt);
  // Passwords must live only in the system store, never in files under the store's directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // Clear forgets ours and leaves other programs' credentials alone.
  CREDENTIALW other{};
  // A generic credential under another program's target name shows that Clear removes only this
  // store's entries. The test deletes it afterwards itself.
  std::wstring target = L"OtherProgram/alice";
  other.Type = CRED_TYPE_GENERIC;
  other.TargetName = target.data();
  other.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(::CredWriteW(&other, 0));
  EXPECT_TRUE(store->Clear());
  EXPECT_EQ(store->Load("alice"), std::nullopt);
  EXPECT_EQ(store->Load("用户@example.invalid"), std::nullopt);
  PCREDENTIALW found = nullptr;
  EXPECT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found));
  if (found) ::CredFree(found);
  ::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
  EXPECT_TRUE(store->Clear());  // nothing left: still fine
}

}  // namespace
}  // namespace tarvox
