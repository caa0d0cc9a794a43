#include "report_generator/report.h"

#include "platform/file_path.h"
#include "platform/upper1251.h"
#include "report_generator/data_sources/data_source.h"
#include "report_generator/report_host.h"
#include "report_generator/report_text.h"

ReportGroup::ReportGroup() = default;
ReportGroup::~ReportGroup() = default;

const ReportGroup& ReportGroups::Empty() {
  static const ReportGroup* const empty = new ReportGroup;
  return *empty;
}

CReport::CReport(const std::string& path, int run_flags, const std::string& extra_text,
                 ReportHost* host)
    : template_path(path),
      extra(extra_text),
      flags(run_flags),
      host_(host),
      env_(host ? host->env() : platform::Env::Default()) {
  template_file = env_.OpenView(path);
  if (!template_file) {
    ok = 0;
    return;
  }
  std::string base_name = "flp";
  if (flags & RF_TEMPLATE_FOLDER) {
    platform::PathParts parts = platform::SplitPath(path);
    base_folder = parts.drive + parts.folder;
    base_name = parts.name;
  } else {
    base_folder = env_.CurrentDirectory() + platform::kPathSeparator;
  }
  kind = ReportKind::kOther;
  output_path = base_folder + "Noname.rtf";

  template_path = platform::Upper1251(template_path);
  // Tested in this order; a later match wins.
  static const struct {
    const char* extension;
    ReportKind kind;
    const char* output_extension;
  } kKinds[] = {
      {".SAB", ReportKind::kRtf, ".rtf"},
      {".TXS", ReportKind::kTxt, ".TXT"},
      {".TXH", ReportKind::kHtml, ".html"},
      {".SBX", ReportKind::kXml, ".xml"},
  };
  for (const auto& k : kKinds) {
    if (report_text::ContainsAfterFirst(template_path, k.extension)) {
      kind = k.kind;
      output_path = base_folder + base_name + k.output_extension;
    }
  }
  template_bytes = template_file->data();
  template_length = (uint32_t)template_file->size();
}

CReport::~CReport() = default;

int CReport::Fail(const std::string& message) {
  ok = 0;
  error_text = message;
  return 0;
}

int CReport::OpenDocument(const std::string& path) {
  return host_ ? host_->OpenDocument(path) : 0;
}
