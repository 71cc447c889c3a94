// What both main windows do between their form and the engine: a choice the
// form remembers is the one the next start finds again.
#include "engine/session/windowglue.h"

#include <gtest/gtest.h>

#include "core/credstore.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// Two distinct adapter names, so the test can tell from the name alone which adapter the next
// start selects.
constexpr char kWired[] = "{11111111-2222-3333-4444-555555555555}";
constexpr char kWireless[] = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// A fake adapter table that returns the same two adapters on every call, so both reads in the
// first test see identical entries in the same order.
class TwoAdapters : public AdapterTable {
 public:
  std::vector<Adapter> GetAdapters() override {
    Adapter wired;
    wired.name = kWired;
    wired.description = "Example Ethernet Controller";
    wired.ip = 0x0500000a;
    wired.gateway = 0x0100000a;
    // The wireless entry copies the wired one's ip and gateway, so only the name and description
    // differ. The choice at the next start can then come only from the remembered name.
    Adapter wireless = wired;
    wireless.name = kWireless;
    wireless.description = "Example Wi-Fi 6 (Wireless)";
    return {wired, wireless};
  }
  // No address watch is offered, because these tests only list adapters.
  std::unique_ptr<AddressWatch> WatchAddresses() override { return nullptr; }
};

TEST(WindowGlue, TheAdapterTheFormRemembersIsChosenAtTheNextStart) {
  test::TempDir dir;
  TwoAdapters table;
  FileCredentialStore credentials(dir.file("credentials"));
  IniFile config(dir.file("Config.ini"));

  // Nothing has been saved yet, so the first read is expected to select the wired adapter, the
  // first of the two entries.
  const AdapterListResult first = ReadAdapterList(table, config);
  ASSERT_EQ(first.entries.size(), 2u);
  ASSERT_GE(first.selected, 0);
  ASSERT_EQ(first.entries[static_cast<size_t>(first.selected)].name, kWired);
  // The user picks the other adapter and logs in: the form remembers it.
  AdapterListResult picked = first;
  // This flips the selection: index 0 becomes 1, and any other value becomes 0. The result is the
  // adapter that was not chosen at first.
  picked.selected = first.selected == 0 ? 1 : 0;
  FormValues form = WithAdapterList(FormValues{}, picked);
  form.account = "alice";
  form.password = "s3cret";
  form.savePwd = true;
  form.serviceText = "中国电信";
  // The last argument is the filter text that the test later reads back from the config as
  // DefaultGameFilter.
  SaveFormSelections(config, credentials, form, "exit-7");

  // A fresh IniFile over the same path, so the expectation rests on what reached the file rather
  // than on state held by the first object.
  const AdapterListResult next = ReadAdapterList(table, IniFile(dir.file("Config.ini")));
  ASSERT_GE(next.selected, 0);
  EXPECT_EQ(next.entries[static_cast<size_t>(next.selected)].name, kWireless);
  EXPECT_EQ(config.GetString(kParameters, "DefaultService", "", 60), "中国电信");
  EXPECT_EQ(config.GetString(kParameters, "DefaultGameFilter", "", 128), "exit-7");
  EXPECT_EQ(credentials.Load("alice"), std::optional<std::string>("s3cret"));

  // A password from outside is used, never remembered.
  form.account = "bob";
  // savePwd is still true from before, yet with passwordFromOutside set the store is expected to
  // hold nothing for the new account.
  form.passwordFromOutside = true;
  SaveFormSelections(config, credentials, form, "exit-7");
  EXPECT_EQ(credentials.Load("bob"), std::nullopt);
}

TEST(WindowGlue, APasswordFromOutsideWinsOnceAndIsNotKept) {
  test::TempDir dir;
  FileCredentialStore credentials(dir.file("credentials"));
  IniFile config(dir.file("Config.ini"));
  FormValues form;
  form.account = "alice";
  form.password = "remembered";
  // The test expects AccountAtStart to return this password from the store, so saving the form
  // must have kept it under the account name.
  SaveFormSelections(config, credentials, form, "");

  std::optional<std::string> outside;
  bool fromOutside = false;
  // outside is empty here, so the stored password is used and fromOutside stays false.
  Account a = AccountAtStart(config, true, credentials, DeploySettings{}, outside, fromOutside);
  EXPECT_EQ(a.userName, "alice");
  EXPECT_EQ(a.password, "remembered");
  EXPECT_FALSE(fromOutside);

  outside = "from-outside";
  // A value in outside takes precedence over the stored password. It sets fromOutside and is
  // expected to be moved out, leaving the optional empty.
  a = AccountAtStart(config, true, credentials, DeploySettings{}, outside, fromOutside);
  EXPECT_EQ(a.password, "from-outside");
  EXPECT_TRUE(fromOutside);
  EXPECT_FALSE(outside.has_value()) << "handed over once, then gone";
}

TEST(WindowGlue, AccountsAndAdaptersTheEngineCannotUse) {
  std::string user = "kept";
  std::string password = "kept";
  FormValues noPassword;
  noPassword.account = "alice";
  // An account without a password is refused, and the output strings keep their earlier values.
  EXPECT_FALSE(AccountFromForm(noPassword, user, password));
  EXPECT_EQ(user, "kept");
  FormValues longName;
  longName.account = std::string(80, 'a');
  longName.password = "s3cret";
  // An 80-character name is accepted but cut to kUserNameMax characters.
  ASSERT_TRUE(AccountFromForm(longName, user, password));
  EXPECT_EQ(user, std::string(kUserNameMax, 'a'));

  AdapterListResult list;
  list.entries.push_back({"{short}", "Ethernet", 0, 0, 0});
  list.selected = 0;
  // The only entry has zero addresses; the test expects it to be refused even while selected.
  EXPECT_EQ(UsableAdapter(list, "test"), nullptr);
  list.selected = -1;
  EXPECT_EQ(UsableAdapter(list, "test"), nullptr);
  // hasAdapterList is set even when no usable adapter exists, while adapterName stays empty.
  const FormValues none = WithAdapterList(FormValues{}, list);
  EXPECT_TRUE(none.hasAdapterList);
  EXPECT_TRUE(none.adapterName.empty());
}

}  // namespace
}  // namespace tarvox
