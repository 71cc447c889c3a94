<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>CrashReporter</name>
    <message>
        <source>TarvoxAssist程序出现错误已中止运行。<byte value="xd"/>
我们已经创建了一个错误报告。<byte value="xd"/>
您可以将它发送给我们，以帮助我们找出问题。</source>
        <translation>TarvoxAssist程式出現錯誤已中止執行。<byte value="xd"/>
我們已經建立了一個錯誤報告。<byte value="xd"/>
您可以將它傳送給我們，以幫助我們找出問題。</translation>
    </message>
    <message>
        <source>您可以加以描述致使程序出错退出的过程，<byte value="xd"/>
以帮助我们更快的发现问题。（选填）</source>
        <translation>您可以加以描述致使程式出錯退出的過程，<byte value="xd"/>
以幫助我們更快的發現問題。（選填）</translation>
    </message>
    <message>
        <source>为方便我们与您联系，<byte value="xd"/>
您可以留下您的邮件地址。（选填）</source>
        <translation>為方便我們與您聯絡，<byte value="xd"/>
您可以留下您的郵件地址。（選填）</translation>
    </message>
    <message>
        <source>最多只能输入%1个英文字符或%2个中文字符。</source>
        <translation>最多隻能輸入%1個英文字元或%2箇中文字元。</translation>
    </message>
    <message>
        <source>发送错误报告</source>
        <translation>傳送錯誤報告</translation>
    </message>
    <message>
        <source>自动重启TarvoxAssist</source>
        <translation>自動重啟TarvoxAssist</translation>
    </message>
    <message>
        <source>提供更多信息</source>
        <translation>提供更多資訊</translation>
    </message>
    <message>
        <source>不发送</source>
        <translation>不傳送</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>已成功发送错误报告。感谢您的支持！</source>
        <translation>已成功傳送錯誤報告。感謝您的支援！</translation>
    </message>
    <message>
        <source>取消发送？</source>
        <translation>取消傳送？</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>開啟檔案</translation>
    </message>
    <message>
        <source>初始化网络</source>
        <translation>初始化網路</translation>
    </message>
    <message>
        <source>初始化连接</source>
        <translation>初始化連線</translation>
    </message>
    <message>
        <source>开始通信</source>
        <translation>開始通訊</translation>
    </message>
    <message>
        <source>发送文件</source>
        <translation>傳送檔案</translation>
    </message>
    <message>
        <source>等待回应</source>
        <translation>等待回應</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>打开文件失败</source>
        <translation>開啟檔案失敗</translation>
    </message>
    <message>
        <source>初始化网络失败</source>
        <translation>初始化網路失敗</translation>
    </message>
    <message>
        <source>初始化连接失败</source>
        <translation>初始化連線失敗</translation>
    </message>
    <message>
        <source>无法开始通信</source>
        <translation>無法開始通訊</translation>
    </message>
    <message>
        <source>文件传输过程失败</source>
        <translation>檔案傳輸過程失敗</translation>
    </message>
    <message>
        <source>等待回应失败</source>
        <translation>等待回應失敗</translation>
    </message>
</context>
<context>
    <name>Engine</name>
    <message>
        <source>请稍等待一会儿，会尝试自动重新认证。。。</source>
        <translation>請稍等待一會兒，會嘗試自動重新認證。。。</translation>
    </message>
    <message>
        <source>开通业务:</source>
        <translation>開通業務:</translation>
    </message>
    <message>
        <source>投诉建议:</source>
        <translation>投訴建議:</translation>
    </message>
    <message>
        <source>该程序所在磁盘空间不足，请及时清理！！！</source>
        <translation>該程式所在磁碟空間不足，請及時清理！！！</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>关于(&amp;A)</source>
        <translation>關於(&amp;A)</translation>
    </message>
    <message>
        <source>欢迎访问更新主页</source>
        <translation>歡迎訪問更新首頁</translation>
    </message>
    <message>
        <source>:: 欢迎使用Tarvox认证客户端!</source>
        <translation>:: 歡迎使用Tarvox認證客戶端!</translation>
    </message>
    <message>
        <source>温馨提示</source>
        <translation>溫馨提示</translation>
    </message>
    <message>
        <source>在程序所在目录找不到帮助文件help.chm</source>
        <translation>在程式所在目錄找不到幫助檔案help.chm</translation>
    </message>
    <message>
        <source>输出↓</source>
        <translation>輸出↓</translation>
    </message>
    <message>
        <source>输出↑</source>
        <translation>輸出↑</translation>
    </message>
    <message>
        <source>关闭客户端，您确定退出？</source>
        <translation>關閉客戶端，您確定退出？</translation>
    </message>
    <message>
        <source>设置成功保存！</source>
        <translation>設定成功儲存！</translation>
    </message>
    <message>
        <source>保存设置失败！</source>
        <translation>儲存設定失敗！</translation>
    </message>
    <message>
        <source>设为开机自动运行失败！</source>
        <translation>設為開機自動執行失敗！</translation>
    </message>
    <message>
        <source>:: 输出超过 %d, 自动清空。</source>
        <translation>:: 輸出超過 %d, 自動清空。</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>系統資訊</translation>
    </message>
    <message>
        <source>网络断开!</source>
        <translation>網路斷開!</translation>
    </message>
    <message>
        <source>Tarvox - 寻找服务器...</source>
        <translation>Tarvox - 尋找伺服器...</translation>
    </message>
    <message>
        <source>Tarvox - 发送用户名...</source>
        <translation>Tarvox - 傳送使用者名稱...</translation>
    </message>
    <message>
        <source>Tarvox - 发送密码...</source>
        <translation>Tarvox - 傳送密碼...</translation>
    </message>
    <message>
        <source>Tarvox - 认证成功!</source>
        <translation>Tarvox - 認證成功!</translation>
    </message>
    <message>
        <source>Tarvox - 更新IP...</source>
        <translation>Tarvox - 更新IP...</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功!您已经成功连接上网啦!</source>
        <translation>&gt;&gt; 認證成功!您已經成功連線上網啦!</translation>
    </message>
    <message>
        <source>&gt;&gt; 已连接但需要认证</source>
        <translation>&gt;&gt; 已連線但需要認證</translation>
    </message>
    <message>
        <source>找不到网卡，请检查适配器配置，方法参见帮助文档2.5章节！</source>
        <translation>找不到網路卡，請檢查介面卡配置，方法參見幫助文件2.5章節！</translation>
    </message>
    <message>
        <source>请正确填写账号和选择网卡！</source>
        <translation>請正確填寫帳號和選擇網路卡！</translation>
    </message>
    <message>
        <source>获取网络地址失败，请检查网络连接重新接入！</source>
        <translation>獲取網路地址失敗，請檢查網路連線重新接入！</translation>
    </message>
    <message>
        <source>** 本机MAC:  %02x-%02x-%02x-%02x-%02x-%02x</source>
        <translation>** 本機MAC:  %02x-%02x-%02x-%02x-%02x-%02x</translation>
    </message>
    <message>
        <source>** 本机IP:   %d.%d.%d.%d</source>
        <translation>** 本機IP:   %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>** 子网掩码: %d.%d.%d.%d</source>
        <translation>** 子網路遮罩: %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>** 默认网关; %d.%d.%d.%d</source>
        <translation>** 預設閘道; %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>** 首选DNS:  %d.%d.%d.%d</source>
        <translation>** 首選DNS:  %d.%d.%d.%d</translation>
    </message>
    <message>
        <source>下线(&amp;C)</source>
        <translation>下線(&amp;C)</translation>
    </message>
    <message>
        <source>下线</source>
        <translation>下線</translation>
    </message>
    <message>
        <source>认证上网</source>
        <translation>認證上網</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证失败，稍后再试!</source>
        <translation>&gt;&gt; 認證失敗，稍後再試!</translation>
    </message>
    <message>
        <source>&gt;&gt; 等候响应包超时，稍后重试!</source>
        <translation>&gt;&gt; 等候響應包超時，稍後重試!</translation>
    </message>
    <message>
        <source>&gt;&gt; 非Tarvox网络，请重新接入关联或切换网卡!</source>
        <translation>&gt;&gt; 非Tarvox網路，請重新接入關聯或切換網路卡!</translation>
    </message>
    <message>
        <source>您已经成功连接上网啦!</source>
        <translation>您已經成功連線上網啦!</translation>
    </message>
    <message>
        <source>您需要重新认证!</source>
        <translation>您需要重新認證!</translation>
    </message>
    <message>
        <source>您当前网络无法上网!</source>
        <translation>您當前網路無法上網!</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户下线失败!</source>
        <translation>&gt;&gt; 使用者下線失敗!</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户身份校验开始!</source>
        <translation>&gt;&gt; 使用者身份校驗開始!</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户身份校验成功!</source>
        <translation>&gt;&gt; 使用者身份校驗成功!</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功，网络放行!</source>
        <translation>&gt;&gt; 認證成功，網路放行!</translation>
    </message>
    <message>
        <source>您已经被踢下线，需要重新认证!</source>
        <translation>您已經被踢下線，需要重新認證!</translation>
    </message>
    <message>
        <source>&gt;&gt; 检查版本更新失败!</source>
        <translation>&gt;&gt; 檢查版本更新失敗!</translation>
    </message>
    <message>
        <source>&gt;&gt; 用户下线成功!</source>
        <translation>&gt;&gt; 使用者下線成功!</translation>
    </message>
    <message>
        <source>连接Tarvox</source>
        <translation>連線Tarvox</translation>
    </message>
    <message>
        <source>设置(&amp;P)</source>
        <translation>設定(&amp;P)</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>幫助(&amp;H)</translation>
    </message>
    <message>
        <source>检查更新(&amp;U)</source>
        <translation>檢查更新(&amp;U)</translation>
    </message>
    <message>
        <source>正在认证中...</source>
        <translation>正在認證中...</translation>
    </message>
    <message>
        <source>正在下线中...</source>
        <translation>正在下線中...</translation>
    </message>
    <message>
        <source>当前账号已在其他终端登录，是否重新认证?</source>
        <translation>當前帳號已在其他終端登入，是否重新認證?</translation>
    </message>
    <message>
        <source>您的套餐或试用期已到期，是否立即充值及办理业务?</source>
        <translation>您的套餐或試用期已到期，是否立即充值及辦理業務?</translation>
    </message>
    <message>
        <source>Tarvox认证客户端</source>
        <translation>Tarvox認證客戶端</translation>
    </message>
    <message>
        <source>您已经下线，是否重新认证?</source>
        <translation>您已經下線，是否重新認證?</translation>
    </message>
    <message>
        <source>&gt;&gt; 绑定MAC地址完成.</source>
        <translation>&gt;&gt; 繫結MAC地址完成.</translation>
    </message>
    <message>
        <source>绑定MAC地址失败.</source>
        <translation>繫結MAC地址失敗.</translation>
    </message>
    <message>
        <source>1.可能存在其他默认网卡路由需要认证而无法上网，请先禁用其他网卡或拔掉网线.
2.可能您已被禁止访问外网，请联系网络管理人员.
3.如果您已经能正常上网了，忽略以上两条</source>
        <translation>1.可能存在其他預設網路卡路由需要認證而無法上網，請先禁用其他網路卡或拔掉網線.
2.可能您已被禁止訪問外網，請聯絡網路管理人員.
3.如果您已經能正常上網了，忽略以上兩條</translation>
    </message>
    <message>
        <source>您当前版本已经是最新版本!</source>
        <translation>您當前版本已經是最新版本!</translation>
    </message>
    <message>
        <source>查看用户服务协议</source>
        <translation>檢視使用者服務協議</translation>
    </message>
    <message>
        <source>连接Tarvox(&amp;C)</source>
        <translation>連線Tarvox(&amp;C)</translation>
    </message>
    <message>
        <source>已连接上网!</source>
        <translation>已連線上網!</translation>
    </message>
    <message>
        <source>Tarvox - 未认证!</source>
        <translation>Tarvox - 未認證!</translation>
    </message>
    <message>
        <source>请插入Tarvox有线网线，或确认开启无线开关及关联Tarvox热点!<byte value="xd"/>
建议用“故障检测”功能诊断下网络问题。</source>
        <translation>請插入Tarvox有線網線，或確認開啟無線開關及關聯Tarvox熱點!<byte value="xd"/>
建議用“故障檢測”功能診斷下網路問題。</translation>
    </message>
    <message>
        <source>正在努力为您切换到Tarvox网络...</source>
        <translation>正在努力為您切換到Tarvox網路...</translation>
    </message>
    <message>
        <source>是否需要尝试切换到最优Tarvox网络，请确认？</source>
        <translation>是否需要嘗試切換到最優Tarvox網路，請確認？</translation>
    </message>
    <message>
        <source>切换到最优Tarvox网络失败，请检查无线开关及尝试手动切换！</source>
        <translation>切換到最優Tarvox網路失敗，請檢查無線開關及嘗試手動切換！</translation>
    </message>
    <message>
        <source>可能已切换到最优Tarvox网络，是否重新刷新检测结果？</source>
        <translation>可能已切換到最優Tarvox網路，是否重新整理檢測結果？</translation>
    </message>
    <message>
        <source>Ping检测</source>
        <translation>Ping檢測</translation>
    </message>
    <message>
        <source>故障检测</source>
        <translation>故障檢測</translation>
    </message>
    <message>
        <source>一键检测</source>
        <translation>一鍵檢測</translation>
    </message>
    <message>
        <source>正在检测中...</source>
        <translation>正在檢測中...</translation>
    </message>
    <message>
        <source>在程序所在目录找不到日志文件</source>
        <translation>在程式所在目錄找不到日誌檔案</translation>
    </message>
    <message>
        <source>查看日志(&amp;L)</source>
        <translation>檢視日誌(&amp;L)</translation>
    </message>
    <message>
        <source>检测到您存在多人共享网络，请关闭共享后再尝试重新认证！是否重新认证?</source>
        <translation>檢測到您存在多人共享網路，請關閉共享後再嘗試重新認證！是否重新認證?</translation>
    </message>
    <message>
        <source>进入游戏专线</source>
        <translation>進入遊戲專線</translation>
    </message>
    <message>
        <source>退出游戏专线</source>
        <translation>退出遊戲專線</translation>
    </message>
    <message>
        <source>当前网络环境不支持游戏专线</source>
        <translation>當前網路環境不支援遊戲專線</translation>
    </message>
    <message>
        <source>当前网络环境游戏专线参数未设置</source>
        <translation>當前網路環境遊戲專線參數未設定</translation>
    </message>
    <message>
        <source>进入游戏专线成功，如有问题尝试重新手动认证</source>
        <translation>進入遊戲專線成功，如有問題嘗試重新手動認證</translation>
    </message>
    <message>
        <source>退出游戏专线成功，如有问题尝试重新手动认证</source>
        <translation>退出遊戲專線成功，如有問題嘗試重新手動認證</translation>
    </message>
    <message>
        <source>当前关联SSID: %s</source>
        <translation>當前關聯SSID: %s</translation>
    </message>
    <message>
        <source>账户信息</source>
        <translation>帳戶資訊</translation>
    </message>
    <message>
        <source>有线上网点击“进入/退出游戏专线”按钮切换线路后，需要手动重新认证才能生效</source>
        <translation>有線上網點選“進入/退出遊戲專線”按鈕切換線路後，需要手動重新認證才能生效</translation>
    </message>
    <message>
        <source>您当前进入本地认证模式</source>
        <translation>您當前進入本地認證模式</translation>
    </message>
    <message>
        <source>您当前进入云端认证模式</source>
        <translation>您當前進入雲端認證模式</translation>
    </message>
    <message>
        <source>检测到您当前是本地认证网络</source>
        <translation>檢測到您當前是本地認證網路</translation>
    </message>
    <message>
        <source>检测到您当前是云端认证网络</source>
        <translation>檢測到您當前是雲端認證網路</translation>
    </message>
    <message>
        <source>您需要完善个人信息，是否立即完善?</source>
        <translation>您需要完善個人資訊，是否立即完善?</translation>
    </message>
    <message>
        <source>您尚未设置密码，请设置密码后重新认证，是否立即设置?</source>
        <translation>您尚未設定密碼，請設定密碼後重新認證，是否立即設定?</translation>
    </message>
    <message>
        <source>查看隐私保护政策</source>
        <translation>檢視隱私保護政策</translation>
    </message>
    <message>
        <source>您当前可使用内部网络，如需访问外网请充值或使用宽带账号认证!</source>
        <translation>您當前可使用內部網路，如需訪問外網請充值或使用寬頻帳號認證!</translation>
    </message>
    <message>
        <source>&gt;&gt; 认证成功，内部网络放行，不能访问外网!</source>
        <translation>&gt;&gt; 認證成功，內部網路放行，不能訪問外網!</translation>
    </message>
    <message>
        <source>显示状态</source>
        <translation>顯示狀態</translation>
    </message>
</context>
<context>
    <name>TarvoxAssist</name>
    <message>
        <source>上网账号：</source>
        <translation>上網帳號：</translation>
    </message>
    <message>
        <source>账户类型：</source>
        <translation>帳戶類型：</translation>
    </message>
    <message>
        <source>无线套餐到期时间：</source>
        <translation>無線套餐到期時間：</translation>
    </message>
    <message>
        <source>有线套餐到期时间：</source>
        <translation>有線套餐到期時間：</translation>
    </message>
    <message>
        <source>游戏套餐到期时间：</source>
        <translation>遊戲套餐到期時間：</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>是</source>
        <translation>是</translation>
    </message>
    <message>
        <source>否</source>
        <translation>否</translation>
    </message>
    <message>
        <source>认证上网(&amp;C)	ALT+C</source>
        <translation>認證上網(&amp;C)	ALT+C</translation>
    </message>
    <message>
        <source>显示/隐藏(&amp;S)	ALT+S</source>
        <translation>顯示/隱藏(&amp;S)	ALT+S</translation>
    </message>
    <message>
        <source>设置(&amp;P)	ALT+P</source>
        <translation>設定(&amp;P)	ALT+P</translation>
    </message>
    <message>
        <source>进入本地认证</source>
        <translation>進入本地認證</translation>
    </message>
    <message>
        <source>帮助(&amp;H)	ALT+H</source>
        <translation>幫助(&amp;H)	ALT+H</translation>
    </message>
    <message>
        <source>检查更新(&amp;U)	ALT+U</source>
        <translation>檢查更新(&amp;U)	ALT+U</translation>
    </message>
    <message>
        <source>查看日志(&amp;L)	ALT+L</source>
        <translation>檢視日誌(&amp;L)	ALT+L</translation>
    </message>
    <message>
        <source>关于(&amp;A)	ALT+A</source>
        <translation>關於(&amp;A)	ALT+A</translation>
    </message>
    <message>
        <source>退出(&amp;X)	ALT+X</source>
        <translation>退出(&amp;X)	ALT+X</translation>
    </message>
    <message>
        <source>日志保留天数必须是大于0的整数。</source>
        <translation>日誌保留天數必須是大於0的整數。</translation>
    </message>
    <message>
        <source>最优检测信号强度门限必须是[-100,-50]的负数。</source>
        <translation>最優檢測訊號強度門限必須是[-100,-50]的負數。</translation>
    </message>
    <message>
        <source>最优信号检测差值必须是大于0的整数。</source>
        <translation>最優訊號檢測差值必須是大於0的整數。</translation>
    </message>
    <message>
        <source>2G/5G信号换算差值必须是大于0的整数。</source>
        <translation>2G/5G訊號換算差值必須是大於0的整數。</translation>
    </message>
    <message>
        <source>开机后自动运行</source>
        <translation>開機後自動執行</translation>
    </message>
    <message>
        <source>运行后自动认证</source>
        <translation>執行後自動認證</translation>
    </message>
    <message>
        <source>认证成功最小化</source>
        <translation>認證成功最小化</translation>
    </message>
    <message>
        <source>打印级别：</source>
        <translation>記錄級別：</translation>
    </message>
    <message>
        <source>保留日志天数：</source>
        <translation>保留日誌天數：</translation>
    </message>
    <message>
        <source>最优检测信号强度门限开关</source>
        <translation>最優檢測訊號強度門限開關</translation>
    </message>
    <message>
        <source>dBm，负值</source>
        <translation>dBm，負值</translation>
    </message>
    <message>
        <source>最优检测信号差值：</source>
        <translation>最優檢測訊號差值：</translation>
    </message>
    <message>
        <source>(正值)</source>
        <translation>(正值)</translation>
    </message>
    <message>
        <source>2G/5G信号换算差值：</source>
        <translation>2G/5G訊號換算差值：</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>請輸入一個整數。</translation>
    </message>
    <message>
        <source>Ping检测</source>
        <translation>Ping檢測</translation>
    </message>
    <message>
        <source>目标主机：</source>
        <translation>目標主機：</translation>
    </message>
    <message>
        <source>数据大小：</source>
        <translation>資料大小：</translation>
    </message>
    <message>
        <source>次数：</source>
        <translation>次數：</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Ping包大小不能小于0!</source>
        <translation>Ping包大小不能小於0!</translation>
    </message>
    <message>
        <source>Ping包大小不能大于32767!</source>
        <translation>Ping包大小不能大於32767!</translation>
    </message>
    <message>
        <source>Ping次数必须大于0!</source>
        <translation>Ping次數必須大於0!</translation>
    </message>
    <message>
        <source>Ping次数不能大于32767!</source>
        <translation>Ping次數不能大於32767!</translation>
    </message>
    <message>
        <source>请输入起始IP!</source>
        <translation>請輸入起始IP!</translation>
    </message>
    <message>
        <source>认证设置</source>
        <translation>認證設定</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>帳號</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>服务</source>
        <translation>服務</translation>
    </message>
    <message>
        <source>出口</source>
        <translation>出口</translation>
    </message>
    <message>
        <source>网卡</source>
        <translation>網路卡</translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation>記住密碼</translation>
    </message>
    <message>
        <source>注册账号</source>
        <translation>註冊帳號</translation>
    </message>
    <message>
        <source>忘记密码?</source>
        <translation>忘記密碼?</translation>
    </message>
    <message>
        <source>绑定宽带</source>
        <translation>繫結寬頻</translation>
    </message>
    <message>
        <source>上网充值</source>
        <translation>上網充值</translation>
    </message>
    <message>
        <source>游戏专线使用说明</source>
        <translation>遊戲專線使用說明</translation>
    </message>
    <message>
        <source>在线时长:</source>
        <translation>在線時長:</translation>
    </message>
    <message>
        <source>访问范围:</source>
        <translation>訪問範圍:</translation>
    </message>
    <message>
        <source>当前可访问外网</source>
        <translation>當前可訪問外網</translation>
    </message>
    <message>
        <source>当前仅可访问内网</source>
        <translation>當前僅可訪問內網</translation>
    </message>
    <message>
        <source>提示信息:</source>
        <translation>提示資訊:</translation>
    </message>
    <message>
        <source>如需访问外网可能需要充值或使用宽带账号认证</source>
        <translation>如需訪問外網可能需要充值或使用寬頻帳號認證</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>幫助</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>tarvox-cli</name>
    <message>
        <source>请在浏览器中打开: </source>
        <translation>請在瀏覽器中開啟: </translation>
    </message>
    <message>
        <source>网关网络</source>
        <translation>閘道網路</translation>
    </message>
    <message>
        <source>门户网络</source>
        <translation>門戶網路</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>在線</translation>
    </message>
    <message>
        <source>未认证</source>
        <translation>未認證</translation>
    </message>
    <message>
        <source>外网</source>
        <translation>外網</translation>
    </message>
    <message>
        <source>内网</source>
        <translation>內網</translation>
    </message>
    <message>
        <source>网络类型: </source>
        <translation>網路類型: </translation>
    </message>
    <message>
        <source>状态: </source>
        <translation>狀態: </translation>
    </message>
    <message>
        <source>网关: </source>
        <translation>閘道: </translation>
    </message>
    <message>
        <source>在线时长: </source>
        <translation>在線時長: </translation>
    </message>
    <message>
        <source>访问范围: </source>
        <translation>訪問範圍: </translation>
    </message>
</context>
</TS>
