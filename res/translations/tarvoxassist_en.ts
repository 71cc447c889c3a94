<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>CrashReporter</name>
    <message>
        <source>TarvoxAssist程序出现错误已中止运行。<byte value="xd"/>
我们已经创建了一个错误报告。<byte value="xd"/>
您可以将它发送给我们，以帮助我们找出问题。</source>
        <translation>TarvoxAssist ran into an error and was stopped.<byte value="xd"/>
We have created an error report.<byte value="xd"/>
You can send it to us to help us find the problem.</translation>
    </message>
    <message>
        <source>您可以加以描述致使程序出错退出的过程，<byte value="xd"/>
以帮助我们更快的发现问题。（选填）</source>
        <translation>You can describe what led to the error,<byte value="xd"/>
to help us find the problem sooner. (optional)</translation>
    </message>
    <message>
        <source>为方便我们与您联系，<byte value="xd"/>
您可以留下您的邮件地址。（选填）</source>
        <translation>So that we can contact you,<byte value="xd"/>
you can leave your e-mail address. (optional)</translation>
    </message>
    <message>
        <source>最多只能输入%1个英文字符或%2个中文字符。</source>
        <translation>At most %1 Latin or %2 Chinese characters can be entered.</translation>
    </message>
    <message>
        <source>发送错误报告</source>
        <translation>Send report</translation>
    </message>
    <message>
        <source>自动重启TarvoxAssist</source>
        <translation>Restart TarvoxAssist</translation>
    </message>
    <message>
        <source>提供更多信息</source>
        <translation>More details</translation>
    </message>
    <message>
        <source>不发送</source>
        <translation>Don&apos;t send</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>已成功发送错误报告。感谢您的支持！</source>
        <translation>The error report was sent. Thank you for your help!</translation>
    </message>
    <message>
        <source>取消发送？</source>
        <translation>Stop sending?</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Opening the file</translation>
    </message>
    <message>
        <source>初始化网络</source>
        <translation>Starting the network</translation>
    </message>
    <message>
        <source>初始化连接</source>
        <translation>Preparing the connection</translation>
    </message>
    <message>
        <source>开始通信</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>发送文件</source>
        <translation>Sending the file</translation>
    </message>
    <message>
        <source>等待回应</source>
        <translation>Waiting for the reply</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>打开文件失败</source>
        <translation>Could not open the file</translation>
    </message>
    <message>
        <source>初始化网络失败</source>
        <translation>Could not start the network</translation>
    </message>
    <message>
        <source>初始化连接失败</source>
        <translation>Could not prepare the connection</translation>
    </message>
    <message>
        <source>无法开始通信</source>
        <translation>Could not connect</translation>
    </message>
    <message>
        <source>文件传输过程失败</source>
        <translation>Sending the file failed</translation>
    </message>
    <message>
        <source>等待回应失败</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>发送错误报告时将上传以下全部内容：</source>
        <translation>Sending the error report uploads all of the following:</translation>
    </message>
    <message>
        <source>查看报告内容</source>
        <translation>View report</translation>
    </message>
    <message>
        <source>错误报告内容</source>
        <translation>Error report contents</translation>
    </message>
</context>
<context>
    <name>Engine</name>
    <message>
        <source>请稍等待一会儿，会尝试自动重新认证。。。</source>
        <translation>Please wait a moment; the client will try to log in again by itself...</translation>
    </message>
    <message>
        <source>开通业务:</source>
        <translation>Subscribe:</translation>
    </message>
    <message>
        <source>投诉建议:</source>
        <translation>Complaints:</translation>
    </message>
    <message>
        <source>该程序所在磁盘空间不足，请及时清理！！！</source>
        <translation>The disk this program is on is running out of space. Please free some space!</translation>
    </message>
    <message>
        <source>备注：如果总是无法解决网络连接问题，可以点击“修复网络连接”按钮</source>
        <translation>Note: if the connection problem keeps coming back, click the &quot;Repair connection&quot; button</translation>
    </message>
    <message>
        <source>亲，您已经可以上网啦^-^</source>
        <translation>You are online ^-^</translation>
    </message>
    <message>
        <source>亲，您需要先认证才能上网哟^0^</source>
        <translation>You need to log in before you can go online ^0^</translation>
    </message>
    <message>
        <source>当前网络有问题，请反馈客服或联系相关技术人员解决!</source>
        <translation>The network has a problem; please tell customer service or a technician!</translation>
    </message>
    <message>
        <source>1、请先确认是否已经无线关联Tarvox热点，或者已经插入Tarvox有线网线</source>
        <translation>1. Make sure you are associated with a Tarvox hotspot or plugged into a Tarvox network cable</translation>
    </message>
    <message>
        <source>2、请确认选择网卡是否选择正确</source>
        <translation>2. Make sure the right network adapter is selected</translation>
    </message>
    <message>
        <source>3、如果使用无线，可以尝试点击“连接Tarvox”按钮自动连接</source>
        <translation>3. On Wi-Fi, try the &quot;Connect Tarvox&quot; button to connect automatically</translation>
    </message>
    <message>
        <source>4、如果仍然不能获取网络地址，请反馈客服或联系技术人员解决</source>
        <translation>4. If you still get no network address, please tell customer service or a technician</translation>
    </message>
    <message>
        <source>提醒：当前下载服务非本地，可能需联系技术人员检查网络设备配置。</source>
        <translation>Reminder: the download service is not local; a technician may need to check the network equipment.</translation>
    </message>
    <message>
        <source>您的最近几次认证日志如下：</source>
        <translation>Your latest login records:</translation>
    </message>
    <message>
        <source>1、可能存在其他默认网卡路由需要认证而无法上网，请先禁用其他网卡或拔掉网线。</source>
        <translation>1. Another adapter&apos;s default route may need a login; disable other adapters or unplug their cables first.</translation>
    </message>
    <message>
        <source>2、或者可能当前Tarvox网络有问题，请反馈客服或联系相关技术人员解决!</source>
        <translation>2. Or the Tarvox network has a problem; please tell customer service or a technician!</translation>
    </message>
    <message>
        <source>当前Tarvox网络有问题，请反馈客服或联系相关技术人员解决!</source>
        <translation>The Tarvox network has a problem; please tell customer service or a technician!</translation>
    </message>
    <message>
        <source>当前Tarvox网络，您只能访问内网，无法访问外网!</source>
        <translation>On this Tarvox network you can reach the intranet only, not the Internet!</translation>
    </message>
    <message>
        <source>备注：如果需要访问外网，可能需要购买上网套餐后重新发起认证!</source>
        <translation>Note: to reach the Internet you may need to buy an Internet plan and log in again!</translation>
    </message>
    <message>
        <source>您当前网络地址非DHCP获取方式，建议点击“自动网络设置”按钮</source>
        <translation>Your network address is not obtained by DHCP; click the &quot;Automatic setup&quot; button</translation>
    </message>
    <message>
        <source>您当前系统可能启用了随机硬件地址，建议点击“关闭随机地址”按钮</source>
        <translation>Your system may use a random hardware address; click the &quot;No random MAC&quot; button</translation>
    </message>
    <message>
        <source>认证时如遇到“用完更换设备次数”提示，点击“重置设备绑定”按钮尝试解决</source>
        <translation>If a login says you used up your device changes, try the &quot;Reset binding&quot; button</translation>
    </message>
    <message>
        <source>注：您当前已经连接上最优Tarvox网络热点啦。。。</source>
        <translation>Note: you are already on the best Tarvox hotspot.</translation>
    </message>
    <message>
        <source>注：您当前连接的非最优Tarvox网络，可以切换到最优Tarvox网络，享受更好的WiFi体验</source>
        <translation>Note: you are not on the best Tarvox hotspot; switch to the best one for a better Wi-Fi experience</translation>
    </message>
    <message>
        <source>注：您当前连接的是非Tarvox网络，可以切换到Tarvox网络，享受更好的WiFi体验</source>
        <translation>Note: you are not on a Tarvox network; switch to Tarvox for a better Wi-Fi experience</translation>
    </message>
    <message>
        <source>您当前未连接到Tarvox网络，</source>
        <translation>You are not connected to a Tarvox network. </translation>
    </message>
    <message>
        <source>0:未知</source>
        <translation>0:Unknown</translation>
    </message>
    <message>
        <source>1:云认证</source>
        <translation>1:Cloud login</translation>
    </message>
    <message>
        <source>2:本地认证</source>
        <translation>2:Local login</translation>
    </message>
    <message>
        <source>1:未认证</source>
        <translation>1:Not logged in</translation>
    </message>
    <message>
        <source>2:已认证</source>
        <translation>2:Logged in</translation>
    </message>
    <message>
        <source>200:不能上外网</source>
        <translation>200:No Internet</translation>
    </message>
    <message>
        <source>253:临时放行</source>
        <translation>253:Temporary pass</translation>
    </message>
    <message>
        <source>1:需认证上网</source>
        <translation>1:Login needed</translation>
    </message>
    <message>
        <source>2:可以上网</source>
        <translation>2:Online</translation>
    </message>
    <message>
        <source>3:上不了网</source>
        <translation>3:Offline</translation>
    </message>
    <message>
        <source>打开WLAN句柄失败</source>
        <translation>Could not open the wireless service</translation>
    </message>
    <message>
        <source>获取无线网卡列表失败</source>
        <translation>Could not list the wireless adapters</translation>
    </message>
    <message>
        <source>未找到对应的无线网卡</source>
        <translation>The wireless adapter was not found</translation>
    </message>
    <message>
        <source>获取网络信息列表失败</source>
        <translation>Could not list the wireless networks</translation>
    </message>
    <message>
        <source>未找到匹配的WiFi信号，稍后再尝试</source>
        <translation>No matching Wi-Fi signal found; please try again later</translation>
    </message>
    <message>
        <source>连接匹配WiFi信号失败，稍后再尝试</source>
        <translation>Could not connect to the matching Wi-Fi; please try again later</translation>
    </message>
    <message>
        <source>修复程序未能启动：</source>
        <translation>The repair could not be started: </translation>
    </message>
    <message>
        <source>修复操作仍在进行中，请稍后重新检测。</source>
        <translation>The repair is still running; please run the detection again later.</translation>
    </message>
    <message>
        <source>修复操作已完成。</source>
        <translation>The repair has finished.</translation>
    </message>
    <message>
        <source>修复操作失败，退出码：</source>
        <translation>The repair failed, exit code: </translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>欢迎访问更新主页</source>
        <translation>Visit the update home page</translation>
    </message>
    <message>
        <source>:: 欢迎使用Tarvox认证客户端!</source>
        <translation>:: Welcome to the Tarvox login client!</translation>
    </message>
    <message>
        <source>温馨提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>在程序所在目录找不到帮助文件help.chm</source>
        <translation>The help file help.chm is not in the program&apos;s folder</translation>
    </message>
    <message>
        <source>输出↓</source>
        <translation>Output↓</translation>
    </message>
    <message>
        <source>输出↑</source>
        <translation>Output↑</translation>
    </message>
    <message>
        <source>关闭客户端，您确定退出？</source>
        <translation>Close the client: do you really want to quit?</translation>
    </message>
    <message>
        <source>设置成功保存！</source>
        <translation>Settings saved!</translation>
    </message>
    <message>
        <source>保存设置失败！</source>
        <translation>Could not save the settings!</translation>
    </message>
    <message>
        <source>设为开机自动运行失败！</source>
        <translation>Could not set the client to start with the session!</translation>
    </message>
    <message>
        <source>:: 输出超过 %d, 自动清空。</source>
        <translation>:: More than %d output lines, cleared.</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>System information</translation>
    </message>
    <message>
        <source>网络断开!</source>
        <translation>Network disconnected!</translation>
    </message>
    <message>
        <source>Tarvox - 寻找服务器...</source>
        <translation>Tarvox - looking for the server...</translation>
    </message>
    <message>
        <source>Tarvox - 发送用户名...</source>
        <translation>Tarvox - sending the user name...</translation>
    </message>
    <message>
        <source>Tarvox - 发送密码...</source>
        <translation>Tarvox - sending the password...</translation>
    </message>
    <message>
        <source>Tarvox - 认证成功!</source>
        <translation>Tarvox - logged in!</translation>
    </message>
    <message>
        <source>Tarvox - 更新IP...</source>
        <translation>Tarvox - renewing the IP address...</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功!您已经成功连接上网啦!</source>
        <translation>&gt;&gt; Logged in! You are connected to the Internet!</translation>
    </message>
    <message>
        <source>&gt;&gt; 已连接但需要认证</source>
        <translation>&gt;&gt; Connected, but a login is needed</translation>
    </message>
    <message>
        <source>找不到网卡，请检查适配器配置，方法参见帮助文档2.5章节！</source>
        <translation>No network adapter found. Please check the adapter settings (see section 2.5 of the help)!</translation>
    </message>
    <message>
        <source>请正确填写账号和选择网卡！</source>
        <translation>Please enter your account and choose an adapter!</translation>
    </message>
    <message>
        <source>获取网络地址失败，请检查网络连接重新接入！</source>
        <translation>Could not get a network address. Please check the connection and connect again!</translation>
    </message>
    <message>
        <source>** 本机MAC:  %02x-%02x-%02x-%02x-%02x-%02x</source>
        <translation>** MAC:        %02x-%02x-%02x-%02x-%02x-%02x</translation>
    </message>
    <message>
        <source>** 本机IP:   %d.%d.%d.%d</source>
        <translation>** IP:         %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>** 子网掩码: %d.%d.%d.%d</source>
        <translation>** Netmask:    %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>** 默认网关; %d.%d.%d.%d</source>
        <translation>** Gateway:    %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>** 首选DNS:  %d.%d.%d.%d</source>
        <translation>** DNS:        %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>下线(&amp;C)</source>
        <translation>Dis&amp;connect</translation>
    </message>
    <message>
        <source>下线</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>认证上网</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证失败，稍后再试!</source>
        <translation>&gt;&gt; Login failed, please try again later!</translation>
    </message>
    <message>
        <source>&gt;&gt; 等候响应包超时，稍后重试!</source>
        <translation>&gt;&gt; No reply in time, please try again later!</translation>
    </message>
    <message>
        <source>&gt;&gt; 非Tarvox网络，请重新接入关联或切换网卡!</source>
        <translation>&gt;&gt; Not a Tarvox network: reconnect or change adapter!</translation>
    </message>
    <message>
        <source>您已经成功连接上网啦!</source>
        <translation>You are connected to the Internet!</translation>
    </message>
    <message>
        <source>您需要重新认证!</source>
        <translation>You need to log in again!</translation>
    </message>
    <message>
        <source>您当前网络无法上网!</source>
        <translation>This network cannot reach the Internet!</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户下线失败!</source>
        <translation>&gt;&gt; Logout failed!</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户身份校验开始!</source>
        <translation>&gt;&gt; Checking your identity...</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户身份校验成功!</source>
        <translation>&gt;&gt; Identity checked!</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功，网络放行!</source>
        <translation>&gt;&gt; Logged in, network access granted!</translation>
    </message>
    <message>
        <source>您已经被踢下线，需要重新认证!</source>
        <translation>You were logged out by the network and need to log in again!</translation>
    </message>
    <message>
        <source>&gt;&gt; 检查版本更新失败!</source>
        <translation>&gt;&gt; Could not check for updates!</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户下线成功!</source>
        <translation>&gt;&gt; Logged out!</translation>
    </message>
    <message>
        <source>连接Tarvox</source>
        <translation>Connect to Tarvox</translation>
    </message>
    <message>
        <source>设置(&amp;P)</source>
        <translation>&amp;Preferences</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>检查更新(&amp;U)</source>
        <translation>Check for &amp;updates</translation>
    </message>
    <message>
        <source>正在认证中...</source>
        <translation>Logging in...</translation>
    </message>
    <message>
        <source>正在下线中...</source>
        <translation>Logging out...</translation>
    </message>
    <message>
        <source>当前账号已在其他终端登录，是否重新认证?</source>
        <translation>This account is logged in on another device. Log in here again?</translation>
    </message>
    <message>
        <source>您的套餐或试用期已到期，是否立即充值及办理业务?</source>
        <translation>Your plan or trial has expired. Recharge or subscribe now?</translation>
    </message>
    <message>
        <source>Tarvox认证客户端</source>
        <translation>Tarvox Login Client</translation>
    </message>
    <message>
        <source>您已经下线，是否重新认证?</source>
        <translation>You are offline. Log in again?</translation>
    </message>
    <message>
        <source>&gt;&gt; 绑定MAC地址完成.</source>
        <translation>&gt;&gt; MAC address bound.</translation>
    </message>
    <message>
        <source>绑定MAC地址失败.</source>
        <translation>Could not bind the MAC address.</translation>
    </message>
    <message>
        <source>1.可能存在其他默认网卡路由需要认证而无法上网，请先禁用其他网卡或拔掉网线.
2.可能您已被禁止访问外网，请联系网络管理人员.
3.如果您已经能正常上网了，忽略以上两条</source>
        <translation>1. Another adapter&apos;s default route may need a login first: disable the other adapters or unplug their cables.
2. Your access to the Internet may be blocked: please contact the network administrator.
3. If you can already use the Internet, ignore the two points above.</translation>
    </message>
    <message>
        <source>您当前版本已经是最新版本!</source>
        <translation>You have the newest version!</translation>
    </message>
    <message>
        <source>查看用户服务协议</source>
        <translation>Terms of service</translation>
    </message>
    <message>
        <source>连接Tarvox(&amp;C)</source>
        <translation>&amp;Connect to Tarvox</translation>
    </message>
    <message>
        <source>已连接上网!</source>
        <translation>Connected to the Internet!</translation>
    </message>
    <message>
        <source>Tarvox - 未认证!</source>
        <translation>Tarvox - not logged in!</translation>
    </message>
    <message>
        <source>请插入Tarvox有线网线，或确认开启无线开关及关联Tarvox热点!<byte value="xd"/>
建议用“故障检测”功能诊断下网络问题。</source>
        <translation>Please plug in the Tarvox network cable, or switch on wireless and join a Tarvox hotspot!<byte value="xd"/>
The &quot;Diagnose&quot; function can help find the problem.</translation>
    </message>
    <message>
        <source>正在努力为您切换到Tarvox网络...</source>
        <translation>Switching to the Tarvox network...</translation>
    </message>
    <message>
        <source>是否需要尝试切换到最优Tarvox网络，请确认？</source>
        <translation>Switch to the best Tarvox network?</translation>
    </message>
    <message>
        <source>切换到最优Tarvox网络失败，请检查无线开关及尝试手动切换！</source>
        <translation>Could not switch to the best Tarvox network. Please check that wireless is on, or switch by hand!</translation>
    </message>
    <message>
        <source>可能已切换到最优Tarvox网络，是否重新刷新检测结果？</source>
        <translation>The best Tarvox network may now be in use. Run the checks again?</translation>
    </message>
    <message>
        <source>Ping检测</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source>故障检测</source>
        <translation>Diagnose</translation>
    </message>
    <message>
        <source>一键检测</source>
        <translation>Check all</translation>
    </message>
    <message>
        <source>正在检测中...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>在程序所在目录找不到日志文件</source>
        <translation>No log file in the program&apos;s folder</translation>
    </message>
    <message>
        <source>查看日志(&amp;L)</source>
        <translation>View &amp;log</translation>
    </message>
    <message>
        <source>检测到您存在多人共享网络，请关闭共享后再尝试重新认证！是否重新认证?</source>
        <translation>This connection seems to be shared by several people. Please stop sharing it and log in again! Log in again now?</translation>
    </message>
    <message>
        <source>进入游戏专线</source>
        <translation>Use game line</translation>
    </message>
    <message>
        <source>退出游戏专线</source>
        <translation>Leave game line</translation>
    </message>
    <message>
        <source>当前网络环境不支持游戏专线</source>
        <translation>This network offers no game line</translation>
    </message>
    <message>
        <source>当前网络环境游戏专线参数未设置</source>
        <translation>The game line of this network is not set up</translation>
    </message>
    <message>
        <source>进入游戏专线成功，如有问题尝试重新手动认证</source>
        <translation>Game line in use. If anything fails, log in again by hand</translation>
    </message>
    <message>
        <source>退出游戏专线成功，如有问题尝试重新手动认证</source>
        <translation>Left the game line. If anything fails, log in again by hand</translation>
    </message>
    <message>
        <source>当前关联SSID: %s</source>
        <translation>Connected SSID: %s</translation>
    </message>
    <message>
        <source>账户信息</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>有线上网点击“进入/退出游戏专线”按钮切换线路后，需要手动重新认证才能生效</source>
        <translation>On a wired connection, log in again by hand after using or leaving the game line</translation>
    </message>
    <message>
        <source>您当前进入本地认证模式</source>
        <translation>Now in local login mode</translation>
    </message>
    <message>
        <source>您当前进入云端认证模式</source>
        <translation>Now in cloud login mode</translation>
    </message>
    <message>
        <source>检测到您当前是本地认证网络</source>
        <translation>This network uses local login</translation>
    </message>
    <message>
        <source>检测到您当前是云端认证网络</source>
        <translation>This network uses cloud login</translation>
    </message>
    <message>
        <source>您需要完善个人信息，是否立即完善?</source>
        <translation>Your profile is incomplete. Complete it now?</translation>
    </message>
    <message>
        <source>您尚未设置密码，请设置密码后重新认证，是否立即设置?</source>
        <translation>You have no password yet. Set one now, then log in again?</translation>
    </message>
    <message>
        <source>查看隐私保护政策</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>您当前可使用内部网络，如需访问外网请充值或使用宽带账号认证!</source>
        <translation>You can use the intranet. For the Internet, recharge or log in with a broadband account!</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功，内部网络放行，不能访问外网!</source>
        <translation>&gt;&gt; Logged in: intranet only, no Internet access!</translation>
    </message>
    <message>
        <source>显示状态</source>
        <translation>Show status</translation>
    </message>
</context>
<context>
    <name>TarvoxAssist</name>
    <message>
        <source>上网账号：</source>
        <translation>Account:</translation>
    </message>
    <message>
        <source>账户类型：</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>无线套餐到期时间：</source>
        <translation>Wi-Fi plan ends:</translation>
    </message>
    <message>
        <source>有线套餐到期时间：</source>
        <translation>Wired plan ends:</translation>
    </message>
    <message>
        <source>游戏套餐到期时间：</source>
        <translation>Game plan ends:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>认证上网(&amp;C)	ALT+C</source>
        <translation>&amp;Connect	ALT+C</translation>
    </message>
    <message>
        <source>显示/隐藏(&amp;S)	ALT+S</source>
        <translation>&amp;Show/Hide	ALT+S</translation>
    </message>
    <message>
        <source>设置(&amp;P)	ALT+P</source>
        <translation>&amp;Preferences	ALT+P</translation>
    </message>
    <message>
        <source>进入本地认证</source>
        <translation>Local login</translation>
    </message>
    <message>
        <source>帮助(&amp;H)	ALT+H</source>
        <translation>&amp;Help	ALT+H</translation>
    </message>
    <message>
        <source>检查更新(&amp;U)	ALT+U</source>
        <translation>Check for &amp;updates	ALT+U</translation>
    </message>
    <message>
        <source>查看日志(&amp;L)	ALT+L</source>
        <translation>View &amp;log	ALT+L</translation>
    </message>
    <message>
        <source>关于(&amp;A)	ALT+A</source>
        <translation>&amp;About	ALT+A</translation>
    </message>
    <message>
        <source>退出(&amp;X)	ALT+X</source>
        <translation>E&amp;xit	ALT+X</translation>
    </message>
    <message>
        <source>日志保留天数必须是大于0的整数。</source>
        <translation>Days to keep logs must be a whole number above 0.</translation>
    </message>
    <message>
        <source>最优检测信号强度门限必须是[-100,-50]的负数。</source>
        <translation>The signal threshold must be a negative number in [-100,-50].</translation>
    </message>
    <message>
        <source>最优信号检测差值必须是大于0的整数。</source>
        <translation>The signal difference must be a whole number above 0.</translation>
    </message>
    <message>
        <source>2G/5G信号换算差值必须是大于0的整数。</source>
        <translation>The 2G/5G difference must be a whole number above 0.</translation>
    </message>
    <message>
        <source>开机后自动运行</source>
        <translation>Start with session</translation>
    </message>
    <message>
        <source>运行后自动认证</source>
        <translation>Log in at start</translation>
    </message>
    <message>
        <source>认证成功最小化</source>
        <translation>Hide after login</translation>
    </message>
    <message>
        <source>打印级别：</source>
        <translation>Log level:</translation>
    </message>
    <message>
        <source>保留日志天数：</source>
        <translation>Keep logs (days):</translation>
    </message>
    <message>
        <source>最优检测信号强度门限开关</source>
        <translation>Best-hotspot signal threshold</translation>
    </message>
    <message>
        <source>dBm，负值</source>
        <translation>dBm, negative</translation>
    </message>
    <message>
        <source>最优检测信号差值：</source>
        <translation>Signal difference:</translation>
    </message>
    <message>
        <source>(正值)</source>
        <translation>(positive)</translation>
    </message>
    <message>
        <source>2G/5G信号换算差值：</source>
        <translation>2G/5G difference:</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Please enter a whole number.</translation>
    </message>
    <message>
        <source>Ping检测</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source>目标主机：</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>数据大小：</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>次数：</source>
        <translation>Count:</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Ping包大小不能小于0!</source>
        <translation>The ping size cannot be below 0!</translation>
    </message>
    <message>
        <source>Ping包大小不能大于32767!</source>
        <translation>The ping size cannot be above 32767!</translation>
    </message>
    <message>
        <source>Ping次数必须大于0!</source>
        <translation>The ping count must be above 0!</translation>
    </message>
    <message>
        <source>Ping次数不能大于32767!</source>
        <translation>The ping count cannot be above 32767!</translation>
    </message>
    <message>
        <source>请输入起始IP!</source>
        <translation>Please enter the start IP!</translation>
    </message>
    <message>
        <source>认证设置</source>
        <translation>Login settings</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>User</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>服务</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>出口</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>网卡</source>
        <translation>Adapter</translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation>Remember</translation>
    </message>
    <message>
        <source>注册账号</source>
        <translation>Sign up</translation>
    </message>
    <message>
        <source>忘记密码?</source>
        <translation>Forgot?</translation>
    </message>
    <message>
        <source>绑定宽带</source>
        <translation>Broadband</translation>
    </message>
    <message>
        <source>上网充值</source>
        <translation>Recharge</translation>
    </message>
    <message>
        <source>游戏专线使用说明</source>
        <translation>Game line help</translation>
    </message>
    <message>
        <source>在线时长:</source>
        <translation>Online for:</translation>
    </message>
    <message>
        <source>访问范围:</source>
        <translation>Access:</translation>
    </message>
    <message>
        <source>当前可访问外网</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>当前仅可访问内网</source>
        <translation>Intranet only</translation>
    </message>
    <message>
        <source>提示信息:</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>如需访问外网可能需要充值或使用宽带账号认证</source>
        <translation>For the Internet you may need to recharge or log in with a broadband account</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>网关IP地址：</source>
        <translation>Gateway IP:</translation>
    </message>
    <message>
        <source>DNS地址：</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>终端IP地址：</source>
        <translation>Device IP:</translation>
    </message>
    <message>
        <source>终端MAC地址：</source>
        <translation>Device MAC:</translation>
    </message>
    <message>
        <source>认证账号：</source>
        <translation>Account:</translation>
    </message>
    <message>
        <source>设备标识：</source>
        <translation>Gateway ID:</translation>
    </message>
    <message>
        <source>设备SN：</source>
        <translation>Device SN:</translation>
    </message>
    <message>
        <source>SSID：</source>
        <translation>SSID:</translation>
    </message>
    <message>
        <source>BSSID：</source>
        <translation>BSSID:</translation>
    </message>
    <message>
        <source>信号强度：</source>
        <translation>Signal:</translation>
    </message>
    <message>
        <source>最大速率：</source>
        <translation>Max rate:</translation>
    </message>
    <message>
        <source>信道：</source>
        <translation>Channel:</translation>
    </message>
    <message>
        <source>安装位置：</source>
        <translation>Location:</translation>
    </message>
    <message>
        <source>故障检测</source>
        <translation>Fault Detection</translation>
    </message>
    <message>
        <source>接入网关：</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>认证服务：</source>
        <translation>Login:</translation>
    </message>
    <message>
        <source>下载服务：</source>
        <translation>Download:</translation>
    </message>
    <message>
        <source>是否本地</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Internet服务：</source>
        <translation>Internet:</translation>
    </message>
    <message>
        <source>认证模式：</source>
        <translation>Login mode:</translation>
    </message>
    <message>
        <source>认证状态：</source>
        <translation>Login state:</translation>
    </message>
    <message>
        <source>上网状态：</source>
        <translation>Online state:</translation>
    </message>
    <message>
        <source>结论及建议：</source>
        <translation>Conclusion:</translation>
    </message>
    <message>
        <source>开始检测</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>自动网络设置</source>
        <translation>Automatic setup</translation>
    </message>
    <message>
        <source>修复网络连接</source>
        <translation>Repair connection</translation>
    </message>
    <message>
        <source>关闭随机地址</source>
        <translation>No random MAC</translation>
    </message>
    <message>
        <source>重置设备绑定</source>
        <translation>Reset binding</translation>
    </message>
    <message>
        <source>软件，版本：</source>
        <translation> software, version: </translation>
    </message>
    <message>
        <source>项目通过建设学校WiFi网络，为此类场所人群提供安全流畅的网络接入服务。</source>
        <translation>The project brings safe, smooth Wi-Fi access to schools.</translation>
    </message>
    <message>
        <source>联系电话: </source>
        <translation>Phone: </translation>
    </message>
    <message>
        <source>新版本:</source>
        <translation>New version: </translation>
    </message>
    <message>
        <source>,更新内容：</source>
        <translation>, changes:</translation>
    </message>
    <message>
        <source>是否立即升级？</source>
        <translation>Update now?</translation>
    </message>
    <message>
        <source>关于Tarvox认证客户端</source>
        <translation>About the Tarvox client</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>用户服务协议</source>
        <translation>Terms of service</translation>
    </message>
    <message>
        <source>隐私保护政策</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>正在检查更新，请稍候...</source>
        <translation>Checking for updates, please wait...</translation>
    </message>
    <message>
        <source>已安装，请重启客户端</source>
        <translation>Installed. Please restart the client.</translation>
    </message>
    <message>
        <source>正在升级，请等待升级完成。</source>
        <translation>Updating. Please wait until the update is finished.</translation>
    </message>
</context>
<context>
    <name>tarvox-cli</name>
    <message>
        <source>请在浏览器中打开: </source>
        <translation>Open in a browser: </translation>
    </message>
    <message>
        <source>网关网络</source>
        <translation>gateway network</translation>
    </message>
    <message>
        <source>门户网络</source>
        <translation>portal network</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>online</translation>
    </message>
    <message>
        <source>未认证</source>
        <translation>not logged in</translation>
    </message>
    <message>
        <source>外网</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>内网</source>
        <translation>intranet</translation>
    </message>
    <message>
        <source>网络类型: </source>
        <translation>Network:  </translation>
    </message>
    <message>
        <source>状态: </source>
        <translation>State:    </translation>
    </message>
    <message>
        <source>网关: </source>
        <translation>Gateway:  </translation>
    </message>
    <message>
        <source>在线时长: </source>
        <translation>Online:   </translation>
    </message>
    <message>
        <source>访问范围: </source>
        <translation>Access:   </translation>
    </message>
    <message>
        <source>无线服务不可用，无法选择Wi-Fi热点</source>
        <translation>The wireless service is unavailable; no Wi-Fi hotspot can be chosen</translation>
    </message>
    <message>
        <source>网卡: </source>
        <translation>Adapter: </translation>
    </message>
    <message>
        <source>当前: 未关联</source>
        <translation>Current: not associated</translation>
    </message>
    <message>
        <source>   SSID                             BSSID              质量  频段    信道</source>
        <translation>   SSID                             BSSID              Qual  Band    Chan</translation>
    </message>
    <message>
        <source>  当前</source>
        <translation>  current</translation>
    </message>
    <message>
        <source>  最佳</source>
        <translation>  best</translation>
    </message>
    <message>
        <source>决定: 留在当前热点</source>
        <translation>Decision: stay on the current hotspot</translation>
    </message>
    <message>
        <source>决定: 切换到 </source>
        <translation>Decision: switch to </translation>
    </message>
    <message>
        <source>检测: </source>
        <translation>Checking: </translation>
    </message>
    <message>
        <source> 是</source>
        <translation> yes</translation>
    </message>
    <message>
        <source> 否</source>
        <translation> no</translation>
    </message>
    <message>
        <source>通</source>
        <translation>reachable</translation>
    </message>
    <message>
        <source>不通</source>
        <translation>unreachable</translation>
    </message>
    <message>
        <source>网关IP地址：</source>
        <translation>Gateway IP: </translation>
    </message>
    <message>
        <source>DNS地址：</source>
        <translation>DNS: </translation>
    </message>
    <message>
        <source>终端IP地址：</source>
        <translation>Device IP: </translation>
    </message>
    <message>
        <source>终端MAC地址：</source>
        <translation>Device MAC: </translation>
    </message>
    <message>
        <source>认证账号：</source>
        <translation>Account: </translation>
    </message>
    <message>
        <source>设备标识：</source>
        <translation>Gateway ID: </translation>
    </message>
    <message>
        <source>设备SN：</source>
        <translation>Device SN: </translation>
    </message>
    <message>
        <source>SSID：</source>
        <translation>SSID: </translation>
    </message>
    <message>
        <source>BSSID：</source>
        <translation>BSSID: </translation>
    </message>
    <message>
        <source>信号强度：</source>
        <translation>Signal: </translation>
    </message>
    <message>
        <source>最大速率：</source>
        <translation>Max rate: </translation>
    </message>
    <message>
        <source>信道：</source>
        <translation>Channel: </translation>
    </message>
    <message>
        <source>安装位置：</source>
        <translation>Location: </translation>
    </message>
    <message>
        <source>接入网关：</source>
        <translation>Gateway: </translation>
    </message>
    <message>
        <source>认证服务：</source>
        <translation>Login service: </translation>
    </message>
    <message>
        <source>下载服务：</source>
        <translation>Download service: </translation>
    </message>
    <message>
        <source> 是否本地: 是</source>
        <translation> local: yes</translation>
    </message>
    <message>
        <source> 是否本地: 否</source>
        <translation> local: no</translation>
    </message>
    <message>
        <source>Internet服务：</source>
        <translation>Internet service: </translation>
    </message>
    <message>
        <source>认证模式：</source>
        <translation>Login mode: </translation>
    </message>
    <message>
        <source>认证状态：</source>
        <translation>Login state: </translation>
    </message>
    <message>
        <source>上网状态：</source>
        <translation>Online state: </translation>
    </message>
    <message>
        <source>结论及建议：</source>
        <translation>Conclusion and advice:</translation>
    </message>
    <message>
        <source>当前: </source>
        <translation>Current: </translation>
    </message>
    <message>
        <source>没有这个出口: </source>
        <translation>No such exit: </translation>
    </message>
    <message>
        <source>出口: </source>
        <translation>Exit: </translation>
    </message>
    <message>
        <source>已在游戏专线上</source>
        <translation>Already on the game line</translation>
    </message>
    <message>
        <source>已在普通线路上</source>
        <translation>Already on the common line</translation>
    </message>
</context>
</TS>
