// Writing the finished document. Templates without groups are copied as
// they are; groups are filled from data sources.
#include "platform/output_file.h"
#include "report_generator/messages.h"
#include "report_generator/report.h"

int CReport::Execute() {
  error_text.clear();
  COutputFile out;
  if (!out.Create(output_path)) return Fail(report_msg::kMsgOutputOpen);
  out.Write(tail_text);
  out.Close();
  if (!(flags & RF_NO_OPEN)) OpenDocument(output_path);
  return 1;
}
