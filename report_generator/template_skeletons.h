// New templates: the skeleton written for a template that does not exist
// yet, chosen by its extension, and the "&Шаблон" action of the report
// dialog that creates it on request and opens it for editing.
#pragma once

#include <string>

#include "report_generator/quorvel_settings.h"

// The skeleton text for a new template at `path`, with CR LF line breaks
// (none after the last line). The extension tests are case-sensitive and
// independent: each of ".sbx", ".sab", ".txs", ".txh" found after the
// path's first character appends its skeleton, in that order; a path with
// none of them gets an empty text.
std::string TemplateSkeleton(const std::string& path, const QuorvelSettings& settings);

// What opening a template for editing asks of the user interface.
class TemplateEditHost {
 public:
  enum Answer { kYes, kNo, kCancel };
  virtual ~TemplateEditHost() = default;
  // A question with Yes, No and Cancel; `text` is code page 1251.
  virtual Answer AskYesNoCancel(const std::string& text) = 0;
  // A message with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // Opens the document in the application associated with it.
  virtual int OpenDocument(const std::string& path) = 0;
};

// Opens the template `path` for editing. A template that cannot be read is
// missing: the user is asked whether to create it, and only Yes creates it
// with its skeleton; a template that cannot be created is reported and not
// opened.
void EditTemplate(const std::string& path, const QuorvelSettings& settings,
                  TemplateEditHost& host);

// Files of the editing action (paths in code page 1251), one implementation
// per platform: whether the file can be opened for reading, and appending
// bytes to it, creating it when absent.
bool TemplateReadable(const std::string& path);
bool AppendToTemplate(const std::string& path, const std::string& bytes);
