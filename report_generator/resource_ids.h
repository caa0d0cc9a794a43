// Resource and control ids of Quorvel.dll, shared by the resource scripts
// and the code that shows the dialogs.
#pragma once

#define IDD_PROGRESS 3008
#define IDC_PROGRESS_BAR 3023
#define IDC_PROGRESS_TEXT 3028
