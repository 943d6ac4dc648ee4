// Resource ids of the USB server program, shared by its resource script,
// its window code and the tests that drive it.
#pragma once

#define IDS_ZVUSBSVR_TITLE 100
#define IDS_ZVUSBSVR_TIP 101
#define IDS_ZVUSBSVR_INFO 105
#define IDS_ZVUSBSVR_SETTINGS 106
#define IDS_ZVUSBSVR_EXIT 107
#define IDI_ZVUSBSVR_CLASS 200
#define IDI_ZVUSBSVR_TRAY 201
#define IDI_ZVUSBSVR_SPARE 202
#define IDD_ZVUSBSVR_ABOUT 300
#define IDC_ZVUSBSVR_ABOUT_TEXT 1000
#define IDC_ZVUSBSVR_ABOUT_TEXT2 1001
#define IDM_ZVUSBSVR_INFO 1026
#define IDM_ZVUSBSVR_SETTINGS 1027
#define IDM_ZVUSBSVR_EXIT 1028
