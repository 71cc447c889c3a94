/*
 * Checks how Linux folder locations are found and how path templates with placeholders in angle
 * brackets are expanded. LinuxSpecialFolders takes an environment lookup function and the install
 * folder, so the tests feed it a map instead of the real environment. ExpandPathMacros replaces
 * each placeholder with the matching field of a SpecialFolders value, or gives nullopt when it
 * cannot.
 */
#include "core/pathmacros.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support/tempdir.h"

namespace tarvox {
namespace {

// The map is moved into the lambda, so the lookup stays valid after the caller's map is gone. An
// unknown name gives nullopt, like an unset variable.
EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SpecialFolders, FromEnvironmentAndUserDirs) {
  test::TempDir dir;
  const std::string config = dir.path() + "cfg";
  ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
  test::WriteAll(config + "/user-dirs.dirs",
                 "# written by xdg-user-dirs-update\n"
                 "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                 "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n");
  // The desktop entry in user-dirs.dirs uses $HOME and gets HOME put in its place. The trailing
  // slashes of the documents entry and of XDG_DATA_HOME are dropped, while the install folder
  // gains one.
  const SpecialFolders f = LinuxSpecialFolders(
      FakeEnv({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", "/data/u/"}}),
      "/opt/tarvox");
  EXPECT_EQ(f.instDir, "/opt/tarvox/");
  EXPECT_EQ(f.profile, "/home/u");
  EXPECT_EQ(f.appData, config);
  EXPECT_EQ(f.localAppData, "/data/u");
  EXPECT_EQ(f.smStartup, config + "/autostart");
  EXPECT_EQ(f.desktop, "/home/u/桌面");
  EXPECT_EQ(f.documents, "/srv/docs");

  // Without XDG values the defaults under HOME; relative values are ignored.
  const SpecialFolders d = LinuxSpecialFolders(
      FakeEnv({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative"}}), "/opt/tarvox/");
  EXPECT_EQ(d.appData, "/home/u/.config");
  EXPECT_EQ(d.localAppData, "/home/u/.local/share");
  EXPECT_EQ(d.smStartup, "/home/u/.config/autostart");
  EXPECT_EQ(d.desktop, "/home/u/Desktop");
  EXPECT_EQ(d.documents, "/home/u/Documents");
}

TEST(ExpandPathMacros, ReplacesEveryPlaceholder) {
  // The fields follow this order, as the expansions below confirm: install folder, profile,
  // documents, desktop, startup, appData, localAppData.
  const SpecialFolders f{"/opt/tarvox/", "/home/u",       "/home/u/Documents",
                         "/home/u/Desktop", "/home/u/.config/autostart", "/home/u/.config",
                         "/home/u/.local/share"};
  // A placeholder is replaced wherever it appears and as often as it appears. Text that is not a
  // known placeholder, a lone '<' included, is copied unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"<INSTDIR>skin/bg.png", "/opt/tarvox/skin/bg.png"},
      {"<APPDATA>/TarvoxAssist/", "/home/u/.config/TarvoxAssist/"},
      {"<LOCAL_APPDATA>/x", "/home/u/.local/share/x"},
      {"<DESKTOP>/a<DOCUMENTS>/b", "/home/u/Desktop/a/home/u/Documents/b"},
      {"<SMSTARTUP>/t.desktop", "/home/u/.config/autostart/t.desktop"},
      {"<PROFILE>/<PROFILE>", "/home/u//home/u"},
      {"plain/path", "plain/path"},
      {"<NOTAFOLDER>/x<", "<NOTAFOLDER>/x<"},
      {"", ""},
  };
  for (const auto& [path, expanded] : cases) EXPECT_EQ(ExpandPathMacros(path, f), expanded) << path;
}

TEST(ExpandPathMacros, UnusablePaths) {
  SpecialFolders f{"/opt/tarvox/", "/home/u", "", "/home/u/Desktop", "", "/home/u/.config", ""};
  // A placeholder with no Linux folder, or one whose field is empty like documents here, makes the
  // whole result nullopt even when other placeholders in the path resolve.
  for (const char* path : {"<WINDIR>/x", "<SYSDIR>", "<FONTS>/a.ttf", "<PROGRAMFILES>",
                           "<COMMONFILES>", "<STARTMENU>", "<SMPROGRAMS>", "<SENDTO>",
                           "<FAVORITES>", "<INSTDIR>a/<WINDIR>",
                           "<DOCUMENTS>/x"})  // a folder that is not known
    EXPECT_EQ(ExpandPathMacros(path, f), std::nullopt) << path;

  // A slash plus kSpecialFolderMax characters is one character too long and is refused; one
  // character shorter is accepted whole.
  f.profile = "/" + std::string(kSpecialFolderMax, 'p');
  EXPECT_EQ(ExpandPathMacros("<PROFILE>", f), std::nullopt);
  f.profile.pop_back();
  EXPECT_EQ(ExpandPathMacros("<PROFILE>", f), f.profile);

  // Folder text is inserted as it is and not searched for placeholders.
  f.desktop = "/home/u/<WINDIR>";
  // Text put in by substitution is not scanned again, so the placeholder inside it stays.
  EXPECT_EQ(ExpandPathMacros("<DESKTOP>/a", f), "/home/u/<WINDIR>/a");
}

}  // namespace
}  // namespace tarvox
