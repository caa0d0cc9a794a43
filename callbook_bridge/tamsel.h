// Tamsel: hands a call sign from the logging program to the callbook
// program Brantic (starting it when its window is missing) and closes it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 1: close message sent; 0: no callbook window.
int __stdcall CloseCbk(void);
// 1: call sign delivered; 0: empty call sign, or no callbook window even
// after starting the program (the start is not waited for).
int __stdcall PassToCbk(const char* call_sign);

#ifdef __cplusplus
}
#endif
