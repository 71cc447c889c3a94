// Resource numbers of the Windows client: shared by mainwindow.rc (through
// the resource compiler's preprocessor, so only #define here) and the code.
#pragma once

#define IDD_MAIN 102
#define IDM_TRAY 136
#define IDM_CAPTION 138

#define IDI_MAIN 100
#define IDI_BUSY 129
#define IDI_OFFLINE 130
#define IDB_BANNER 131
#define IDC_LINK_CURSOR 135

// Controls of dialog 102.
#define IDC_AUTH 1
#define IDC_EXIT 2
#define IDC_BANNER 1000
#define IDC_OUTPUT_TOGGLE 1001
#define IDC_SETTINGS 1002
#define IDC_DETECT 1003
#define IDC_HELP_BUTTON 1004
#define IDC_CLEAR 1005
#define IDC_ADAPTER 1007
#define IDC_STATUS_LINE 1008
#define IDC_OUTPUT 1009
#define IDC_ACCOUNT 1013
#define IDC_PASSWORD 1014
#define IDC_ONLINE_TIME 1031
#define IDC_SAVE_PWD 1033
#define IDC_REGISTER 1034
#define IDC_FORGOT 1035
#define IDC_RECHARGE 1036
#define IDC_LABEL_ACCOUNT 1038
#define IDC_LABEL_PASSWORD 1039
#define IDC_LABEL_ADAPTER 1040
#define IDC_LABEL_ONLINE 1041
#define IDC_BIND 1088
#define IDC_GAME_LINE 1097
#define IDC_LABEL_SERVICE 3000
#define IDC_SERVICE 3001
#define IDC_LABEL_GAME_FILTER 3002
#define IDC_GAME_FILTER 3003
#define IDC_GAME_HELP 3213
#define IDC_LABEL_SCOPE 3336
#define IDC_SCOPE_OUTER 3337
#define IDC_SCOPE_INNER 3338
#define IDC_LABEL_HINT 3339
#define IDC_HINT 3340

// Commands of the tray menu 136 and the caption menu 138.
#define ID_SHOW_HIDE 32771
#define ID_CONNECT 32772
#define ID_SETTINGS 32773
#define ID_HELP 32774
#define ID_ABOUT 32775
#define ID_EXIT 32776
#define ID_CHECK_UPDATE 32777
#define ID_DETECT 32781
#define ID_PING 32782
#define ID_OPEN_LOG 32784
#define ID_PORTAL_AUTH 32785
#define ID_ACCOUNT_INFO 32786
#define ID_GAME_LINE 32787
#define ID_STATUS_ROW 32788
