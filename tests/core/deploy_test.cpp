/*
 * Tests how deployment settings are built and checked. LoadDeploySettings starts from the
 * DeploySettings defaults and takes a value from the ini file only when it passes its check,
 * logging a refusal without the value. IsValidHostPort, IsValidServer and ServerBaseUrl decide
 * which server values pass and how they become address prefixes. FindDeployIni picks the folder
 * the file comes from, and LoadStringById returns fixed texts except one taken from the current
 * deploy settings.
 */
#include "core/deploy.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/stringtable.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

TEST(DeployTest, DefaultsWithoutFileUseReservedNames) {
  // An empty path loads no file, so every default server lies under the reserved .invalid name,
  // which never resolves.
  const DeploySettings d = LoadDeploySettings("");
  for (const std::string& h : {d.loginServer, d.testLoginServer, d.portalServer, d.netTestServer,
                               d.downloadServer, d.crashReportServer}) {
    EXPECT_NE(h.find(".invalid"), std::string::npos) << h;
  }
  EXPECT_EQ(d.gatewayPort, 8060);
  // Only the lengths of the default keys are checked, not their contents.
  EXPECT_EQ(d.portalSignKey.size(), 32u);
  EXPECT_EQ(d.statSignKey.size(), 24u);
  EXPECT_EQ(d.gameSignKey.size(), 34u);
  EXPECT_EQ(d.portalDataKey.size(), 16u);
  EXPECT_EQ(d.scrambleKey.size(), 72u);
  EXPECT_EQ(d.testServiceCode.size(), 7u);
}

TEST(DeployTest, FileOverridesAndBadValuesAreRefusedWithoutLoggingThem) {
  TempDir dir;
  ResetLogState();
  SetLogDirectory(dir.path());
  // The log goes to files in the temporary folder so the test can read what was written; the state
  // is reset at the end so later tests do not log there.
  SetLogLevel(7);
  WriteAll(dir.file("deploy.ini"),
           "[Servers]\n"
           "LoginServer=127.0.3.2:8081\n"
           "PortalServer=evil.example/path?x=1\n"
           "GatewayPort=18060\n"
           "[Keys]\n"
           "PortalSignKey=0123456789abcdef0123456789abcdef\n"
           "PortalDataKey=TOO-SHORT-SECRET\n"
           "StatSignKey=NOT-HEX-NOT-HEX-NOT-HEX!\n"
           "[Site]\n"
           "TestServiceCode=7654321\n"
           "ApSignature=a1B2\n"
           "OperatorNumber=400-123-4567\n");
  const DeploySettings d = LoadDeploySettings(dir.file("deploy.ini"));
  const DeploySettings def;
  EXPECT_EQ(d.loginServer, "127.0.3.2:8081");
  // The path and query make the value fail its check, so the default stays.
  EXPECT_EQ(d.portalServer, def.portalServer);
  EXPECT_EQ(d.gatewayPort, 18060);
  EXPECT_EQ(d.portalSignKey, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(d.portalDataKey, "TOO-SHORT-SECRET");  // 16 printable characters are fine
  EXPECT_EQ(d.statSignKey, def.statSignKey);
  EXPECT_EQ(d.testServiceCode, "7654321");
  // ApSignature is read as hex in either case, one byte per pair: a1B2 gives 0xA1 and 0xB2.
  EXPECT_EQ(d.apSignature[0], 0xA1);
  EXPECT_EQ(d.apSignature[1], 0xB2);
  EXPECT_EQ(d.operatorNumber, "400-123-4567");

  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".log") log += ReadAll(e.path().string());
  EXPECT_NE(log.find("StatSignKey has the wrong form"), std::string::npos);
  // Neither the refused value nor an accepted key may appear anywhere in the log.
  EXPECT_EQ(log.find("NOT-HEX"), std::string::npos);
  EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos);
  ResetLogState();
  SetLogDirectory("");
}

TEST(DeployTest, HostPortValidation) {
  const std::pair<const char*, bool> cases[] = {
      {"login.tarvox.invalid", true}, {"127.0.0.1:8080", true}, {"a-b.c", true},
      {"", false},  {"host:", false}, {"host:0", false}, {"host:65536", false},
      {"host/path", false}, {"user@host", false}, {"ho st", false}, {"-x", false},
      {"host:80:80", false},
  };
  // host:0 and host:65536 fail while 8080 passes; a second colon, a leading hyphen, a slash, an at
  // sign or a space also fail.
  for (const auto& [text, ok] : cases) EXPECT_EQ(IsValidHostPort(text), ok) << text;
}

TEST(DeployTest, ServersMayNameTls) {
  const struct {
    const char* value;
    bool valid;
    const char* base;  // start of every address on it
  } cases[] = {
      {"login.example:8443", true, "http://login.example:8443"},
      {"https://login.example", true, "https://login.example"},
      {"https://127.0.0.1:8443", true, "https://127.0.0.1:8443"},
      {"http://login.example", false, ""},  // plain is written bare
      {"https://", false, ""},
      {"https://login.example/path", false, ""},
      {"HTTPS://login.example", false, ""},
      {"ftp://login.example", false, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IsValidServer(c.value), c.valid);
    WriteAll(dir.file("deploy.ini"), std::string("[Servers]\nLoginServer=") + c.value +
                                         "\nCaFile=/etc/site/ca.pem\n");
    const DeploySettings d = LoadDeploySettings(dir.file("deploy.ini"));
    // A refused server falls back to the default, while CaFile from the same file is still read.
    EXPECT_EQ(d.loginServer, c.valid ? c.value : DeploySettings().loginServer);
    EXPECT_EQ(d.caFile, "/etc/site/ca.pem");
    if (c.valid) {
      EXPECT_EQ(ServerBaseUrl(d.loginServer), c.base);
    }
  }
}

TEST(DeployTest, FindsConfigFolderBeforeProgramFolder) {
  TempDir config, program;
  // With neither file present, the result does not point into the config folder.
  EXPECT_EQ(FindDeployIni(config.path(), program.path()).find(config.path()), std::string::npos);
  WriteAll(program.file("deploy.ini"), "");
  EXPECT_EQ(FindDeployIni(config.path(), program.path()), program.file("deploy.ini"));
  WriteAll(config.file("deploy.ini"), "");
  // Once both folders hold deploy.ini, the config folder wins.
  EXPECT_EQ(FindDeployIni(config.path(), program.path()), config.file("deploy.ini"));
}

TEST(StringTableTest, TextsByNumber) {
  EXPECT_EQ(LoadStringById(107), "温馨提示");
  EXPECT_EQ(LoadStringById(123), ":: 输出超过 %d, 自动清空。");
  EXPECT_EQ(LoadStringById(3335), ">> 认证成功，内部网络放行，不能访问外网!");
  EXPECT_NE(LoadStringById(240).find("热点!\r\n建议用“故障检测”"), std::string::npos);
  EXPECT_EQ(LoadStringById(99999), "");
  DeploySettings d;
  d.homePage = "http://download.example/";
  // Text 102 comes from homePage of the installed deploy settings; the defaults are put back
  // afterwards so other tests see them.
  SetDeploySettings(d);
  EXPECT_EQ(LoadStringById(102), "http://download.example/");
  SetDeploySettings(DeploySettings{});
}

}  // namespace
}  // namespace tarvox
