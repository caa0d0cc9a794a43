// Resource and control ids of Quorvel.dll, shared by the resource scripts
// and the code that shows the dialogs.
#pragma once

#define IDD_PROGRESS 3008
#define IDC_PROGRESS_BAR 3023
#define IDC_PROGRESS_TEXT 3028

// The report dialog, the about box, their images and strings.
#define IDD_ABOUT 3000
#define IDI_QUORVEL 3001
#define IDD_REPORT 3002
#define IDB_BROWSE 3005
#define IDC_TEMPLATE_PATH 3014
#define IDC_BROWSE 3019
#define IDC_TEMPLATE_FOLDER 3022
// Controls that no code addresses get ids all the same: a dialog with a
// static of id -1 looks like a message box to the test harness.
#define IDC_TEMPLATE_LABEL 3030
#define IDC_ABOUT_ICON 3031
#define IDC_ABOUT_NAME 3032
#define IDC_ABOUT_VERSION 3033
#define IDC_ABOUT_TEXT 3034
#define IDC_PROGRESS_ICON 3035
// Buttons of the report dialog besides IDOK (Run) and IDCANCEL (Close).
#define IDC_TEMPLATE_EDIT 3
#define IDC_TEST 4
// System menu commands of the report dialog.
#define IDM_HELP 5
#define IDM_ABOUT 3000
// String table.
#define IDS_ABOUT_MENU 1
#define IDS_VERSION 2
#define IDS_HELP_MENU 3
