<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Engine</name>
    <message>
        <source>请稍等待一会儿，会尝试自动重新认证。。。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开通业务:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>投诉建议:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>该程序所在磁盘空间不足，请及时清理！！！</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>关于(&amp;A)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>欢迎访问更新主页</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>:: 欢迎使用Tarvox认证客户端!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>温馨提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>在程序所在目录找不到帮助文件help.chm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输出↓</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输出↑</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭客户端，您确定退出？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置成功保存！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存设置失败！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设为开机自动运行失败！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>:: 输出超过 %d, 自动清空。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络断开!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarvox - 寻找服务器...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarvox - 发送用户名...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarvox - 发送密码...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarvox - 认证成功!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarvox - 更新IP...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功!您已经成功连接上网啦!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 已连接但需要认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>找不到网卡，请检查适配器配置，方法参见帮助文档2.5章节！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请正确填写账号和选择网卡！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>获取网络地址失败，请检查网络连接重新接入！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>** 本机MAC:  %02x-%02x-%02x-%02x-%02x-%02x</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>** 本机IP:   %d.%d.%d.%d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>** 子网掩码: %d.%d.%d.%d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>** 默认网关; %d.%d.%d.%d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>** 首选DNS:  %d.%d.%d.%d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下线(&amp;C)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下线</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>认证上网</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 认证失败，稍后再试!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 等候响应包超时，稍后重试!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 非Tarvox网络，请重新接入关联或切换网卡!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您已经成功连接上网啦!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您需要重新认证!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您当前网络无法上网!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 用户下线失败!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 用户身份校验开始!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 用户身份校验成功!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功，网络放行!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您已经被踢下线，需要重新认证!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 检查版本更新失败!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 用户下线成功!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接Tarvox</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置(&amp;P)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检查更新(&amp;U)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在认证中...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在下线中...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前账号已在其他终端登录，是否重新认证?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您的套餐或试用期已到期，是否立即充值及办理业务?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarvox认证客户端</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您已经下线，是否重新认证?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 绑定MAC地址完成.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>绑定MAC地址失败.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.可能存在其他默认网卡路由需要认证而无法上网，请先禁用其他网卡或拔掉网线.
2.可能您已被禁止访问外网，请联系网络管理人员.
3.如果您已经能正常上网了，忽略以上两条</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您当前版本已经是最新版本!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看用户服务协议</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接Tarvox(&amp;C)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已连接上网!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tarvox - 未认证!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请插入Tarvox有线网线，或确认开启无线开关及关联Tarvox热点!<byte value="xd"/>
建议用“故障检测”功能诊断下网络问题。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在努力为您切换到Tarvox网络...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>是否需要尝试切换到最优Tarvox网络，请确认？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>切换到最优Tarvox网络失败，请检查无线开关及尝试手动切换！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>可能已切换到最优Tarvox网络，是否重新刷新检测结果？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping检测</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>故障检测</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>一键检测</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在检测中...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>在程序所在目录找不到日志文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看日志(&amp;L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检测到您存在多人共享网络，请关闭共享后再尝试重新认证！是否重新认证?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>进入游戏专线</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出游戏专线</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前网络环境不支持游戏专线</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前网络环境游戏专线参数未设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>进入游戏专线成功，如有问题尝试重新手动认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出游戏专线成功，如有问题尝试重新手动认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前关联SSID: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>账户信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>有线上网点击“进入/退出游戏专线”按钮切换线路后，需要手动重新认证才能生效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您当前进入本地认证模式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您当前进入云端认证模式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检测到您当前是本地认证网络</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检测到您当前是云端认证网络</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您需要完善个人信息，是否立即完善?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您尚未设置密码，请设置密码后重新认证，是否立即设置?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看隐私保护政策</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>您当前可使用内部网络，如需访问外网请充值或使用宽带账号认证!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功，内部网络放行，不能访问外网!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>显示状态</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TarvoxAssist</name>
    <message>
        <source>上网账号：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>账户类型：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无线套餐到期时间：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>有线套餐到期时间：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游戏套餐到期时间：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>是</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>否</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>认证上网(&amp;C)	ALT+C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>显示/隐藏(&amp;S)	ALT+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置(&amp;P)	ALT+P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>进入本地认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>帮助(&amp;H)	ALT+H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检查更新(&amp;U)	ALT+U</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看日志(&amp;L)	ALT+L</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关于(&amp;A)	ALT+A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出(&amp;X)	ALT+X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>日志保留天数必须是大于0的整数。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最优检测信号强度门限必须是[-100,-50]的负数。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最优信号检测差值必须是大于0的整数。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2G/5G信号换算差值必须是大于0的整数。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开机后自动运行</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>运行后自动认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>认证成功最小化</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打印级别：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保留日志天数：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最优检测信号强度门限开关</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dBm，负值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最优检测信号差值：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(正值)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2G/5G信号换算差值：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping检测</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>目标主机：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据大小：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>次数：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开始</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>继续</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping包大小不能小于0!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping包大小不能大于32767!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping次数必须大于0!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ping次数不能大于32767!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入起始IP!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>认证设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>账号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>密码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>出口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网卡</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>注册账号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>忘记密码?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>绑定宽带</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>上网充值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>游戏专线使用说明</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>在线时长:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>访问范围:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前可访问外网</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前仅可访问内网</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>提示信息:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>如需访问外网可能需要充值或使用宽带账号认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>清空</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>帮助</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tarvox-cli</name>
    <message>
        <source>请在浏览器中打开: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网关网络</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>门户网络</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未知</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>在线</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未认证</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>外网</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>内网</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络类型: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>状态: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网关: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>在线时长: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>访问范围: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
