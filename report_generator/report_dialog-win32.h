// The report dialog of Quorvel.dll: pick a template, run it or preview its
// structure, open it for editing (created from a skeleton when missing).
// Also the about box. Windows only; texts are shown through the W functions.
#pragma once

#include <windows.h>

#include <string>

#include "report_generator/quorvel_settings.h"

class CReportDlg {
 public:
  // Starts from the template remembered in the registry (empty when none).
  CReportDlg();
  ~CReportDlg();
  CReportDlg(const CReportDlg&) = delete;
  CReportDlg& operator=(const CReportDlg&) = delete;

  // Shows the dialog modally until the user closes it.
  INT_PTR DoModal(HWND owner);

  std::string template_path;  // code page 1251, exchanged with the edit box
  int flags = 0;              // run flags, exchanged with the check box

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  BOOL OnInitDialog();
  void OnCommand(int id);
  bool OnSysCommand(WPARAM command);
  void DrawBrowseButton(const DRAWITEMSTRUCT& item);
  // Controls to members (`save`) or members to controls.
  void UpdateData(bool save);
  void ChooseTemplate();

  HWND hwnd_ = nullptr;
  HBITMAP browse_bitmap_ = nullptr;
  HICON big_icon_ = nullptr, small_icon_ = nullptr;
  QuorvelSettings settings_;
};

// RunRepDial and RunDial: the dialog with `flags` in the check box and
// `template_path` in place of the remembered template unless it is empty.
void RunReportDialog(const std::string& template_path, int flags);

// The about box, modal.
void ShowAboutBox(HWND owner);

// Where the dialog remembers the last template (HKEY_CURRENT_USER, default
// values, REG_SZ) and the longest texts it reads back from there.
inline constexpr wchar_t kFileNameKey[] = L"Software\\Quorvel\\FileName";
inline constexpr wchar_t kPathNameKey[] = L"Software\\Quorvel\\PathName";
inline constexpr DWORD kFileNameBufferSize = 200;
inline constexpr DWORD kPathNameBufferSize = 255;
// The chooser starts here when no folder is remembered.
inline constexpr char kDefaultTemplateFolder[] = "C:";
