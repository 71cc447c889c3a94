/*
 * Maps numeric message ids to the client's built-in texts and formats them printf-style. A
 * constant table sorted by id is searched by binary search. The display path runs the found text
 * through CatalogText under the "StringTable" section, while the log path returns it as stored.
 * The HomePage id is answered from the deploy settings instead of the table. Both formatting entry
 * points funnel into one vsnprintf over a fixed buffer.
 */
#include "core/stringtable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "core/catalogue.h"
#include "core/deploy.h"

namespace tarvox {
namespace {

// One table row: a message id and the text stored for it.
struct Entry {
  // Ids run from 101 to 3341 with gaps, so the table is searched rather than indexed.
  int id;
  const char* text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {101, TARVOX_TEXT("StringTable", "关于(&A)")},
    {104, TARVOX_TEXT("StringTable", "欢迎访问更新主页")},
    {106, TARVOX_TEXT("StringTable", ":: 欢迎使用Tarvox认证客户端!")},
    {107, TARVOX_TEXT("StringTable", "温馨提示")},
    {108, TARVOX_TEXT("StringTable", "在程序所在目录找不到帮助文件help.chm")},
    {109, TARVOX_TEXT("StringTable", "输出↓")},
    {110, TARVOX_TEXT("StringTable", "输出↑")},
    {112, TARVOX_TEXT("StringTable", "关闭客户端，您确定退出？")},
    {115, TARVOX_TEXT("StringTable", "设置成功保存！")},
    {121, TARVOX_TEXT("StringTable", "保存设置失败！")},
    {122, TARVOX_TEXT("StringTable", "设为开机自动运行失败！")},
    {123, TARVOX_TEXT("StringTable", ":: 输出超过 %d, 自动清空。")},
    {124, TARVOX_TEXT("StringTable", "系统信息")},
    {125, TARVOX_TEXT("StringTable", "网络断开!")},
    {126, TARVOX_TEXT("StringTable", "Tarvox - 寻找服务器...")},
    {127, TARVOX_TEXT("StringTable", "Tarvox - 发送用户名...")},
    {128, TARVOX_TEXT("StringTable", "Tarvox - 发送密码...")},
    {129, TARVOX_TEXT("StringTable", "Tarvox - 认证成功!")},
    {130, TARVOX_TEXT("StringTable", "Tarvox - 更新IP...")},
    {134, TARVOX_TEXT("StringTable", ">> 认证成功!您已经成功连接上网啦!")},
    {138, TARVOX_TEXT("StringTable", ">> 已连接但需要认证")},
    {140, TARVOX_TEXT("StringTable", "找不到网卡，请检查适配器配置，方法参见帮助文档2.5章节！")},
    {141, TARVOX_TEXT("StringTable", "请正确填写账号和选择网卡！")},
    {142, TARVOX_TEXT("StringTable", "获取网络地址失败，请检查网络连接重新接入！")},
    {145, TARVOX_TEXT("StringTable", "** 本机MAC:  %02x-%02x-%02x-%02x-%02x-%02x")},
    {146, TARVOX_TEXT("StringTable", "** 本机IP:   %d.%d.%d.%d")},
    {148, TARVOX_TEXT("StringTable", "** 子网掩码: %d.%d.%d.%d")},
    {149, TARVOX_TEXT("StringTable", "** 默认网关; %d.%d.%d.%d")},
    {150, TARVOX_TEXT("StringTable", "** 首选DNS:  %d.%d.%d.%d")},
    {153, TARVOX_TEXT("StringTable", "下线(&C)")},
    {154, TARVOX_TEXT("StringTable", "下线")},
    {155, TARVOX_TEXT("StringTable", "认证上网")},
    {165, TARVOX_TEXT("StringTable", ">> 认证失败，稍后再试!")},
    {170, TARVOX_TEXT("StringTable", ">> 等候响应包超时，稍后重试!")},
    {171, TARVOX_TEXT("StringTable", ">> 非Tarvox网络，请重新接入关联或切换网卡!")},
    {173, TARVOX_TEXT("StringTable", "您已经成功连接上网啦!")},
    {174, TARVOX_TEXT("StringTable", "您需要重新认证!")},
    {175, TARVOX_TEXT("StringTable", "您当前网络无法上网!")},
    {176, TARVOX_TEXT("StringTable", ">> 用户下线失败!")},
    {177, TARVOX_TEXT("StringTable", ">> 用户身份校验开始!")},
    {178, TARVOX_TEXT("StringTable", ">> 用户身份校验成功!")},
    {179, TARVOX_TEXT("StringTable", ">> 认证成功，网络放行!")},
    {181, TARVOX_TEXT("StringTable", "您已经被踢下线，需要重新认证!")},
    {186, TARVOX_TEXT("StringTable", ">> 检查版本更新失败!")},
    {187, TARVOX_TEXT("StringTable", ">> 用户下线成功!")},
    {191, TARVOX_TEXT("StringTable", "连接Tarvox")},
    {192, TARVOX_TEXT("StringTable", "设置(&P)")},
    {193, TARVOX_TEXT("StringTable", "帮助(&H)")},
    {194, TARVOX_TEXT("StringTable", "检查更新(&U)")},
    {195, TARVOX_TEXT("StringTable", "正在认证中...")},
    {196, TARVOX_TEXT("StringTable", "正在下线中...")},
    {199, TARVOX_TEXT("StringTable", "当前账号已在其他终端登录，是否重新认证?")},
    {200, TARVOX_TEXT("StringTable", "您的套餐或试用期已到期，是否立即充值及办理业务?")},
    {203, TARVOX_TEXT("StringTable", "Tarvox认证客户端")},
    {206, TARVOX_TEXT("StringTable", "您已经下线，是否重新认证?")},
    {207, TARVOX_TEXT("StringTable", ">> 绑定MAC地址完成.")},
    {208, TARVOX_TEXT("StringTable", "绑定MAC地址失败.")},
    {209,
     TARVOX_TEXT(
         "StringTable",
         "1.可能存在其他默认网卡路由需要认证而无法上网，请先禁用其他网卡或拔掉网线.\n2."
         "可能您已被禁止访问外网，请联系网络管理人员.\n3.如果您已经能正常上网了，忽略以上两条")},
    {233, TARVOX_TEXT("StringTable", "您当前版本已经是最新版本!")},
    {235, TARVOX_TEXT("StringTable", "查看用户服务协议")},
    {237, TARVOX_TEXT("StringTable", "连接Tarvox(&C)")},
    {238, TARVOX_TEXT("StringTable", "已连接上网!")},
    {239, TARVOX_TEXT("StringTable", "Tarvox - 未认证!")},
    {240, TARVOX_TEXT("StringTable",
                      "请插入Tarvox有线网线，或确认开启无线开关及关联Tarvox热点!"
                      "\r\n建议用“故障检测”功能诊断下网络问题。")},
    {241, TARVOX_TEXT("StringTable", "正在努力为您切换到Tarvox网络...")},
    {242, TARVOX_TEXT("StringTable", "是否需要尝试切换到最优Tarvox网络，请确认？")},
    {243, TARVOX_TEXT("StringTable", "切换到最优Tarvox网络失败，请检查无线开关及尝试手动切换！")},
    {244, TARVOX_TEXT("StringTable", "可能已切换到最优Tarvox网络，是否重新刷新检测结果？")},
    {340, TARVOX_TEXT("StringTable", "Ping检测")},
    {341, TARVOX_TEXT("StringTable", "故障检测")},
    {351, TARVOX_TEXT("StringTable", "一键检测")},
    {352, TARVOX_TEXT("StringTable", "正在检测中...")},
    {501, TARVOX_TEXT("StringTable", "在程序所在目录找不到日志文件")},
    {502, TARVOX_TEXT("StringTable", "查看日志(&L)")},
    {505, TARVOX_TEXT("StringTable", "您已经下线，是否重新认证?")},
    {506, TARVOX_TEXT("StringTable",
                      "检测到您存在多人共享网络，请关闭共享后再尝试重新认证！是否重新认证?")},
    {3101, TARVOX_TEXT("StringTable", "进入游戏专线")},
    {3102, TARVOX_TEXT("StringTable", "退出游戏专线")},
    {3103, TARVOX_TEXT("StringTable", "当前网络环境不支持游戏专线")},
    {3104, TARVOX_TEXT("StringTable", "当前网络环境游戏专线参数未设置")},
    {3111, TARVOX_TEXT("StringTable", "进入游戏专线成功，如有问题尝试重新手动认证")},
    {3112, TARVOX_TEXT("StringTable", "退出游戏专线成功，如有问题尝试重新手动认证")},
    {3113, TARVOX_TEXT("StringTable", "当前关联SSID: %s")},
    {3201, TARVOX_TEXT("StringTable", "账户信息")},
    {3214, TARVOX_TEXT("StringTable",
                       "有线上网点击“进入/退出游戏专线”按钮切换线路后，需要手动重新认证才能生效")},
    {3316, TARVOX_TEXT("StringTable", "您当前进入本地认证模式")},
    {3317, TARVOX_TEXT("StringTable", "您当前进入云端认证模式")},
    {3318, TARVOX_TEXT("StringTable", "检测到您当前是本地认证网络")},
    {3319, TARVOX_TEXT("StringTable", "检测到您当前是云端认证网络")},
    {3325, TARVOX_TEXT("StringTable", "您需要完善个人信息，是否立即完善?")},
    {3326, TARVOX_TEXT("StringTable", "您尚未设置密码，请设置密码后重新认证，是否立即设置?")},
    {3333, TARVOX_TEXT("StringTable", "查看隐私保护政策")},
    {3334,
     TARVOX_TEXT("StringTable", "您当前可使用内部网络，如需访问外网请充值或使用宽带账号认证!")},
    {3335, TARVOX_TEXT("StringTable", ">> 认证成功，内部网络放行，不能访问外网!")},
    {3341, TARVOX_TEXT("StringTable", "显示状态")},
};

}  // namespace

namespace {

// The returned pointer refers into the constant table and stays valid for the whole program.
const char* FindText(int id) {
  // lower_bound needs kStrings in ascending id order; a row out of place can make its own id, or a
  // neighbour's, unfindable.
  const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                   [](const Entry& e, int v) { return e.id < v; });
  // Missing ids give null: 105 lands on the row for 106 and fails the id test, and 4000 runs off
  // the end.
  if (it == std::end(kStrings) || it->id != id) return nullptr;
  return it->text;
}

}  // namespace

std::string LoadStringById(int id) {
  // HomePage is checked first and never reaches the table or CatalogText.
  if (id == static_cast<int>(StringId::HomePage)) return GetDeploySettings().homePage;
  const char* text = FindText(id);
  // An unknown id gives an empty string, not an error.
  return text ? CatalogText("StringTable", text) : std::string();
}

std::string LoadStringForLog(StringId id) {
  if (id == StringId::HomePage) return GetDeploySettings().homePage;
  const char* text = FindText(static_cast<int>(id));
  // Skips CatalogText, so the log gets the table text as stored.
  return text ? text : std::string();
}

namespace {

std::string FormatText(int id, va_list ap) {
  // The format comes from the table, so the caller's arguments must match its directives, for
  // example four ints for id 146 and one int for id 123; the compiler cannot check them.
  const std::string format = LoadStringById(id);
  // Results longer than 2047 bytes are cut there, since vsnprintf always ends buf with a NUL.
  char buf[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // ap is consumed here and cannot be read again without va_copy.
  const int n = std::vsnprintf(buf, sizeof buf, format.c_str(), ap);
#pragma GCC diagnostic pop
  // A negative return means a format or encoding error and gives an empty string.
  return n < 0 ? std::string() : std::string(buf);
}

}  // namespace

// Same as FormatString but takes a raw int id.
std::string FormatStringById(int id, ...) {
  va_list ap;
  // The va_list is used once by FormatText and must be ended here, after it returns.
  va_start(ap, id);
  std::string text = FormatText(id, ap);
  va_end(ap);
  return text;
}

// Same path as FormatStringById, with the id given as a StringId.
std::string FormatString(StringId id, ...) {
  va_list ap;
  va_start(ap, id);
  std::string text = FormatText(static_cast<int>(id), ap);
  va_end(ap);
  return text;
}

}  // namespace tarvox
