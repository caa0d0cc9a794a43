// quorvelrun.exe: runs one report of Quorvel from the command line, or opens
// its report dialog when no template is named. No window of its own and
// nothing reported here: Quorvel shows whatever there is to show. The two
// functions are bound by ordinal (RunRepDial 4, RunReport 5).
#include <cstdlib>

#include "report_generator/quorvel.h"

namespace {
constexpr int kDefaultFlags = 1;  // tables and output in the template's folder
}

// Arguments as the C run-time splits the command line.
int main(int argc, char** argv) {
  CString template_path;
  int flags = kDefaultFlags;
  if (argc > 1) template_path = CString(argv[1]);
  if (argc > 2) flags = atoi(argv[2]);  // leading blanks, sign, digits; else 0
  if (!template_path.IsEmpty()) {
    RunReport(template_path, flags);
  } else {
    // The dialog starts from the template remembered in the registry; a
    // flags argument without a template is not used.
    RunRepDial(template_path, kDefaultFlags);
  }
  return 0;
}
