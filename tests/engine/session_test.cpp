/*
 * These tests drive Session, which turns engine message codes into display lines and an outcome,
 * against a CProcess that only records actions. The process gets fake adapter addresses and a
 * recording sink, and its address is read first. Session::Handle is then fed codes one after
 * another, and each call is checked both for the lines it yields and for the state it leaves in
 * the process. FailureTip is tested separately as a static formatter of the text shown for a login
 * failure.
 */
#include "engine/session.h"

#include <gtest/gtest.h>

#include "support/engine_fakes.h"

namespace tarvox {
namespace {

using test::Ip;

TEST(FailureTipTest, PhonesAndOperatorNumber) {
  LoginSnapshot s;
  // A nonzero result code is put in front of the message as "12: ". With code 0, only the message
  // is shown.
  s.resultCode = 12;
  s.resultMsg = "套餐已到期";
  s.contactPhone = "400-000-0000";
  s.suggestPhone = "13900000000";
  EXPECT_EQ(Session::FailureTip(s, false, "400-000-0000"),
            "12: 套餐已到期\n开通业务:400-000-0000\n投诉建议:13900000000");
  // With the second argument true, the contact phone line is dropped, but the suggestion phone is
  // still listed.
  EXPECT_EQ(Session::FailureTip(s, true, "400-000-0000"), "12: 套餐已到期\n投诉建议:13900000000");
  s.contactPhone = "4000000000";  // the plain form of the same number
  s.suggestPhone = "400-000-0000";
  // With the flag set, the contact line is dropped. The suggestion phone equals the operator
  // number passed in, so it is left out as well, and only the first line remains.
  EXPECT_EQ(Session::FailureTip(s, true, "400-000-0000"), "12: 套餐已到期");
  s.resultCode = 0;
  s.contactPhone.clear();
  s.suggestPhone.clear();
  // Code 0 and no phones give just the message, with no number prefix and no extra lines.
  EXPECT_EQ(Session::FailureTip(s, false, "400-000-0000"), "套餐已到期");
}

TEST(SessionTest, ResultsSetStateAndTexts) {
  test::RecordingSink sink;
  test::FakeAddresses addresses;
  AdapterAddress a;
  a.name = "{6F1C2A3B-0000-4000-8000-0000000000A3}";
  a.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  a.ip = Ip("10.20.0.5");
  a.mask = Ip("255.255.255.0");
  a.gateway = Ip("10.20.0.1");
  addresses.Set({a});
  CProcess::Options o;
  o.recordActionsOnly = true;
  // Recording-only options and a filled address table let getAddress succeed without a real
  // adapter; the other slots of the first argument are null.
  CProcess p({nullptr, &addresses, nullptr, &sink, nullptr}, o);
  p.SetAdapterName(a.name);
  ASSERT_TRUE(p.getAddress());
  // getAddress must run before this point, since the address lines produced below come from what
  // it read.
  Session session(p, DeploySettings{});

  // The fake adapter sets no DNS, so the last line shows 0.0.0.0.
  SessionEvent e = session.Handle(MSG_CERT_OUTPUT_ADDRESS, 1);
  EXPECT_EQ(e.lines, (std::vector<std::string>{"** 本机MAC:  00-1a-2b-3c-4d-5e",
                                               "** 本机IP:   10.20.0.5",
                                               "** 子网掩码: 255.255.255.0",
                                               "** 默认网关; 10.20.0.1",
                                               "** 首选DNS:  0.0.0.0"}));
  e = session.Handle(MSG_CERT_FINISH_SUCCEED, 0);
  EXPECT_EQ(e.outcome, Outcome::Online);
  EXPECT_EQ(e.lines, (std::vector<std::string>{">> 认证成功，网络放行!",
                                               ">> 认证成功!您已经成功连接上网啦!"}));
  EXPECT_EQ(p.getState(), EngineState::Online);
  EXPECT_TRUE(p.Snapshot().certOk);

  // Being told that a new login is needed while online sends the state back to Idle and produces
  // the message that the user was put offline.
  e = session.Handle(MSG_HB_CERT_CHECK_NEED_CERT, 0);
  EXPECT_EQ(e.lines, std::vector<std::string>{"您已经被踢下线，需要重新认证!"});
  EXPECT_EQ(p.getState(), EngineState::Idle);
  // In state 0 only the state is reset; nothing is said.
  EXPECT_TRUE(session.Handle(MSG_HB_CERT_CHECK_NEED_CERT, 0).lines.empty());

  // The net type is set to Gateway so that the test can see NoTarvox reset it to Unknown.
  p.setNetType(NetKind::Gateway);
  e = session.Handle(MSG_CERT_FINISH_NO_TARVOX, 0);
  EXPECT_EQ(e.outcome, Outcome::NoTarvox);
  EXPECT_EQ(p.Snapshot().netType, NetKind::Unknown);

  // A successful logout clears certOk and yields two lines.
  e = session.Handle(MSG_LOGOUT_FINISH_SUCCEED, 0);
  EXPECT_EQ(e.lines, (std::vector<std::string>{">> 用户下线成功!", ">> 已连接但需要认证"}));
  EXPECT_FALSE(p.Snapshot().certOk);
}

}  // namespace
}  // namespace tarvox
