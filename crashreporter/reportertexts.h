#pragma once

#include "core/catalogue.h"

namespace tarvox {

// The longer texts of the report window, the same in both windows; each is
// shown through the catalogue (context "CrashReporter").
inline constexpr char kIntro[] =
    TARVOX_TEXT("CrashReporter",
                "TarvoxAssist程序出现错误已中止运行。\r\n我们已经创建了一个错误报告。\r\n"
                "您可以将它发送给我们，以帮助我们找出问题。");
inline constexpr char kDescriptionNote[] =
    TARVOX_TEXT("CrashReporter",
                "您可以加以描述致使程序出错退出的过程，\r\n以帮助我们更快的发现问题。（选填）");
inline constexpr char kEmailNote[] =
    TARVOX_TEXT("CrashReporter", "为方便我们与您联系，\r\n您可以留下您的邮件地址。（选填）");
inline constexpr char kLimitNote[] =
    TARVOX_TEXT("CrashReporter", "最多只能输入%1个英文字符或%2个中文字符。");
inline constexpr char kDetailsNote[] =
    TARVOX_TEXT("CrashReporter", "发送错误报告时将上传以下全部内容：");

}  // namespace tarvox
