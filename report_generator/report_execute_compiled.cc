// Writing the finished document from the compiled template: the same walk
// over the records, breaks and totals as the substituting writer, with each
// element written as literal runs and values appended to one output buffer.
#include <cstdio>

#include "platform/codepage.h"
#include "platform/file_path.h"
#include "platform/output_file.h"
#include "platform/upper1251.h"
#include "report_generator/compiled_template.h"
#include "report_generator/data_sources/data_source.h"
#include "report_generator/messages.h"
#include "report_generator/report.h"
#include "report_generator/report_host.h"

namespace {

// A table with more records than this gets the progress window.
constexpr int32_t kProgressThreshold = 30;
// The output buffer goes to the file once it holds this much.
constexpr size_t kFlushBytes = 64 * 1024;

bool HasBracket(const std::string& text) {
  for (char c : text) {
    if (c == '[' || c == ']') return true;
  }
  return false;
}

bool HasHighByte(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// One group's run over its data source.
class CompiledGroupWriter {
 public:
  CompiledGroupWriter(ReportGroup& group, CompiledGroup& compiled, CDataSource& source,
                      bool utf8_values, std::string& buffer)
      : group_(group), compiled_(compiled), source_(source), utf8_values_(utf8_values),
        buffer_(buffer) {
    for (int32_t r = 0; r < group.field_ref_count; ++r) {
      const FieldRef& ref = group.field_refs[r];
      if (ref.kind != FR_NONE && ref.kind != FR_COUNTER)
        compiled.refs[r].binding = source.BindField(ref.field_name);
    }
  }

  // Reads and counts what every record changes.
  void UpdateFieldValues() {
    for (int32_t r : compiled_.updated_refs) {
      FieldRef& ref = group_.field_refs[r];
      CompiledRef& c = compiled_.refs[r];
      switch (ref.kind) {
        case FR_PLAIN:
          ref.output_text.clear();
          source_.AppendFieldText(c.binding, ref.field_name, c.format, ref.output_text);
          break;
        case FR_SUM:
          ref.sum += source_.GetBoundSumNumber(c.binding, ref.field_name);
          c.output_pending = true;
          break;
        case FR_COUNT:
          ReadRaw(ref, c);
          if (scratch_ != ref.last_value) {
            ++ref.change_count;
            ref.last_value = scratch_;
            c.output_pending = true;
          }
          break;
        case FR_COUNTER:
          ++ref.record_counter;
          c.output_pending = true;
          break;
        default:
          break;
      }
    }
  }

  // Zeroes the totals of `element` (of every element for 0); their outputs
  // keep the last values.
  void ResetTotals(int element) {
    auto reset = [&](int32_t r) {
      FieldRef& ref = group_.field_refs[r];
      FormatPending(r);
      switch (ref.kind) {
        case FR_SUM: ref.sum = 0; break;
        case FR_COUNTER: ref.record_counter = 0; break;
        case FR_COUNT:
          ref.change_count = 0;
          ref.last_value = kNoValueYet;
          break;
        default: break;
      }
    };
    if (element != 0) {
      for (int32_t r : compiled_.elements[element].totals) reset(r);
      return;
    }
    for (int j = 0; j < group_.element_count; ++j)
      for (int32_t r : compiled_.elements[j].totals) reset(r);
  }

  // The outermost grouping level whose field changed (its footer's index),
  // or -1; on the first record the trackers only learn their values.
  int FindBreak(int detail) {
    for (int b = group_.element_count - 2; b > detail; --b) {
      for (int32_t r : compiled_.trackers[b]) {
        FieldRef& ref = group_.field_refs[r];
        ReadRaw(ref, compiled_.refs[r]);
        if (scratch_ == ref.last_value) continue;
        const bool first_record = ref.last_value == kNoValueYet;
        ref.last_value = scratch_;
        if (!first_record) return b;
      }
    }
    return -1;
  }

  void RearmBreaks(int element) {
    for (int32_t r : compiled_.trackers[element]) {
      FieldRef& ref = group_.field_refs[r];
      ReadRaw(ref, compiled_.refs[r]);
      ref.last_value = scratch_;
    }
  }

  // Appends element `index` (-1: the group's prefix) with its current values.
  void Write(const CReport& report, int index) {
    const CompiledElement& element =
        index < 0 ? compiled_.title : compiled_.elements[index];
    if (element.pieces.empty()) return;
    for (int32_t r : element.totals) FormatPending(r);
    for (int32_t r : element.fetched_refs) {
      FieldRef& ref = group_.field_refs[r];
      const CompiledRef& c = compiled_.refs[r];
      ref.output_text.clear();
      source_.AppendFieldText(c.binding, ref.field_name, c.format, ref.output_text);
    }
    const size_t start = buffer_.size();
    if (!element.substitute) {
      bool bracket = false;
      for (const CompiledPiece& piece : element.pieces) {
        if (piece.ref < 0) {
          buffer_.append(element.literals, piece.begin, piece.length);
          continue;
        }
        const std::string& value = group_.field_refs[piece.ref].output_text;
        if (HasBracket(value)) {
          bracket = true;
          break;
        }
        if (utf8_values_ && HasHighByte(value)) {
          buffer_ += codepage::Cp1251ToUtf8(value);
        } else {
          buffer_ += value;
        }
      }
      if (!bracket) return;
      buffer_.resize(start);
    }
    // A value that may form a reference with its neighbours: substitution
    // decides, on the text as the parser left it.
    const std::string& text =
        index < 0 ? group_.prefix_text : group_.elements[index].body_text;
    buffer_ += report.SubstituteFields(text, group_, index);
  }

 private:
  // The field's text with no format, as breaks and change counts compare it.
  void ReadRaw(const FieldRef& ref, const CompiledRef& c) {
    scratch_.clear();
    source_.AppendFieldText(c.binding, ref.field_name, kNoFormat(), scratch_);
  }

  void FormatPending(int32_t r) {
    CompiledRef& c = compiled_.refs[r];
    if (!c.output_pending) return;
    FieldRef& ref = group_.field_refs[r];
    ref.output_text.clear();
    if (ref.kind == FR_SUM) {
      c.format.AppendFloat(ref.sum, ref.output_text);
    } else {
      c.format.AppendInteger(ref.kind == FR_COUNT ? ref.change_count : ref.record_counter,
                             ref.output_text);
    }
    c.output_pending = false;
  }

  static const CompiledFormat& kNoFormat() {
    static const CompiledFormat none;
    return none;
  }

  ReportGroup& group_;
  CompiledGroup& compiled_;
  CDataSource& source_;
  const bool utf8_values_;
  std::string& buffer_;
  std::string scratch_;
};

}  // namespace

int CReport::Execute() {
  error_text.clear();
  COutputFile out;
  if (!out.Create(output_path)) return Fail(report_msg::kMsgOutputOpen);
  std::vector<CompiledGroup> compiled = CompileTemplate(*this);
  std::string buffer;
  buffer.reserve(2 * kFlushBytes);
  auto flush = [&](bool always) {
    if (buffer.empty() || (!always && buffer.size() < kFlushBytes)) return;
    out.Write(buffer);
    buffer.clear();
  };
  bool progress = false;
  auto close_progress = [&] {
    if (progress && host_) host_->CloseProgress();
    progress = false;
  };

  for (int i = 0; i < group_count; ++i) {
    ReportGroup& group = groups[i];
    const std::string table_path = codepage::Upper1251(base_folder + group.name());
    group.data_source = CreateDataSource(table_path, extra);
    CDataSource& source = *group.data_source;
    // The path is upper-cased as on Windows; elsewhere the file is found
    // whatever the case of its name.
    if (!source.Open(platform::ResolvePathCase(table_path).c_str())) {
      flush(true);
      out.Close();
      close_progress();
      return Fail(table_path + report_msg::kMsgSourceOpen);
    }
    CompiledGroupWriter writer(group, compiled[i], source, kind == KIND_XML, buffer);
    source.GoTo(1);
    writer.UpdateFieldValues();
    writer.ResetTotals(0);
    writer.Write(*this, -1);
    writer.Write(*this, 0);

    // The parser guarantees: header, n-1 grouping headers, Detail at n,
    // n-1 grouping footers, footer at 2n.
    const int n = (group.element_count - 1) / 2;
    for (int k = 1; k < n; ++k) {
      writer.ResetTotals(k);
      writer.Write(*this, k);
    }
    flush(false);

    if (!progress && host_ && source.RecordCount() > kProgressThreshold &&
        !(flags & RF_NO_PROGRESS)) {
      host_->ShowProgress();
      progress = true;
    }
    if (progress) {
      host_->SetProgressRange(source.RecordCount());
      char line[512];
      snprintf(line, sizeof line, "%s %d:%s", report_msg::kMsgBuildingReport, i + 1,
               group.name().c_str());
      host_->SetProgressText(line);
    }

    bool record_written = false;
    for (int32_t r = 1; r <= source.RecordCount(); ++r) {
      source.GoTo(r);
      if (source.IsEnd()) break;
      if (progress) host_->SetProgressPosition(r);
      if (source.IsDeleted() == 1) continue;
      record_written = true;
      const int b = writer.FindBreak(n);
      if (b == -1) {
        writer.UpdateFieldValues();
      } else {
        // Footers close with the last record's values, innermost first;
        // headers open with the new record's values, outermost first.
        for (int j = n + 1; j <= b; ++j) {
          writer.Write(*this, j);
          writer.ResetTotals(j);
        }
        writer.UpdateFieldValues();
        int t = b;
        for (int k = 2 * n - b; k <= n - 1; ++k, --t) {
          writer.Write(*this, k);
          writer.RearmBreaks(t);
        }
      }
      writer.Write(*this, n);
      flush(false);
    }
    if (source.RecordCount() > 0 && record_written) {
      for (int j = n + 1; j <= 2 * n - 1; ++j) writer.Write(*this, j);
      writer.Write(*this, 2 * n);
    }
    flush(true);
    group.data_source.reset();
  }
  buffer += tail_text;
  flush(true);
  out.Close();
  close_progress();
  if (!(flags & RF_NO_OPEN)) OpenDocument(output_path);
  return 1;
}
