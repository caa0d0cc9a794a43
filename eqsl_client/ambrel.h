// Ambrel.dll: the eQSL web-service client of the logging program. Each
// request function checks its arguments, stores them and starts one worker
// that performs a single SOAP exchange and reports to the window given to
// InitInstance through the registered messages "eQSLStringMessage",
// "eQSLIntMessage" and "eQSLResponseMessage" and WM_COPYDATA (dwData 1).
//
// Request results: -1 an argument is invalid, 0 the worker started, 1 another
// request is still running (reported as code 5).
#pragma once

#ifdef _WIN32
#define AMBREL_CALL __stdcall
#else
#define AMBREL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// @1: 0 interruption requested; -1 no request running.
int AMBREL_CALL Break(void);
// @2
int AMBREL_CALL GetQSLRoute(const char* call);
// @3
int AMBREL_CALL ImportLog(const char* user, const char* password, const char* call,
                          const char* date, const char* time_on, const char* band,
                          const char* mode, const char* rst_sent, const char* comment,
                          const char* program_id);
// @4: 1 window stored; 0 null window (the earlier one stays); -1 the socket
// library did not start.
int AMBREL_CALL InitInstance(void* window);
// @5: 0 gate set; 1 gate cleared (host shorter than 8 characters, or no port).
int AMBREL_CALL SetInternetGate(const char* host, const char* port);
// @6: 1 popups on (show > 0), else 0.
int AMBREL_CALL ShowPopupMessages(int show);
// @7
int AMBREL_CALL ValidateUser(const char* user, const char* password);
// @8
int AMBREL_CALL VerifyQSO(const char* call_from, const char* call_to, const char* date,
                          const char* band, const char* mode);

#ifdef __cplusplus
}
#endif
