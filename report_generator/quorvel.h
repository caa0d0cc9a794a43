// Quorvel: the report generator's exported functions. Every run function
// returns 0 whatever happened: failures are shown in message boxes and
// success is the written (and opened) document. Texts are code page 1251.
#pragma once

#include "report_generator/cstring.h"

#ifdef _WIN32
#define QUORVEL_API __stdcall
#else
#define QUORVEL_API
#endif

extern "C" {

// Opens `path` with the shell verb "open"; the shell's result (> 32: done).
int QUORVEL_API LoadWord(const char* path);
// The about box, modal.
void QUORVEL_API AboutDLL();
// The report dialog, modal: `flags` in its check box (values other than 0,
// 1 and 2 become 0) and `template_path`, unless empty, in place of the
// template remembered in the registry.
int QUORVEL_API RunRepDial(CString& template_path, int flags);
int QUORVEL_API RunDial(const char* template_path, int flags);
// One report run with the run flags (1 template folder, 8 no progress window,
// 16 do not open the document).
int QUORVEL_API RunReport(CString& template_path, int flags);
int QUORVEL_API RunRep(const char* template_path, int flags);
// Opens `path` in Word Viewer or Word.
void QUORVEL_API LoadWordHLM(const char* path);
// A run whose SQL groups use `extra` as their connection text.
int QUORVEL_API RunRepSQL(const char* template_path, int flags, const char* extra);
int QUORVEL_API RunRepEx(const char* template_path, int flags, const char* extra);

}  // extern "C"
