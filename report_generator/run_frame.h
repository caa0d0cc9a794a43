// The frame around one report run, shared by every entry point: build the
// report object, parse, execute (or preview), report the first failure to
// the host, destroy the object.
#pragma once

#include <string>

class ReportHost;

// Runs one report. Always returns 1; failures are shown through `host`.
int ExecuteReport(const std::string& template_path, int flags, const std::string& extra,
                  ReportHost& host);

// Parses the template and writes its structure preview instead of running
// it. 1 when the preview was written, else 0 (the failure was shown).
int TestReport(const std::string& template_path, ReportHost& host);
