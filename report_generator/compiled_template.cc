#include "report_generator/compiled_template.h"

#include <string_view>

namespace {

// A run of the element's text while it is being split.
struct Run {
  int32_t ref = -1;
  std::string text;  // literal bytes when ref is -1
};

// Whether a later reference's raw token could be formed across a value:
// a match over a value that holds no bracket needs a literal "[" before it
// with no "]" in between, and a literal "]" after it.
bool ValueCanJoinAToken(const std::vector<Run>& runs) {
  std::vector<bool> open_before(runs.size(), false);
  bool open = false;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].ref >= 0) {
      open_before[i] = open;
      continue;
    }
    for (char c : runs[i].text) {
      if (c == '[') open = true;
      if (c == ']') open = false;
    }
  }
  bool close_after = false;
  for (size_t i = runs.size(); i-- > 0;) {
    if (runs[i].ref >= 0) {
      if (open_before[i] && close_after) return true;
    } else if (runs[i].text.find(']') != std::string::npos) {
      close_after = true;
    }
  }
  return false;
}

bool IsFooter(ElementKind element_kind) {
  return element_kind == ElementKind::kBreakFooter || element_kind == ElementKind::kGroupFooter;
}

bool IsTotal(FieldRefKind kind) {
  return kind == FieldRefKind::kSum || kind == FieldRefKind::kCount ||
         kind == FieldRefKind::kCounter;
}

}  // namespace

CompiledElement CompileElementText(const std::string& text, const ReportGroup& group,
                                   const std::vector<int32_t>& slots) {
  CompiledElement element;
  element.refs = slots;
  std::vector<Run> runs;
  if (!text.empty()) runs.push_back(Run{-1, text});
  for (int32_t slot : slots) {
    const std::string& token = group.field_refs[slot].raw_token;
    std::vector<Run> split;
    for (Run& run : runs) {
      if (run.ref >= 0) {
        split.push_back(std::move(run));
        continue;
      }
      // Left to right, without rescanning what was replaced.
      size_t pos = 0;
      for (size_t hit; (hit = run.text.find(token, pos)) != std::string::npos;
           pos = hit + token.size()) {
        if (hit > pos) split.push_back(Run{-1, run.text.substr(pos, hit - pos)});
        split.push_back(Run{slot, std::string()});
      }
      if (pos < run.text.size()) split.push_back(Run{-1, run.text.substr(pos)});
    }
    runs = std::move(split);
    if (!element.substitute && ValueCanJoinAToken(runs)) element.substitute = true;
  }
  for (const Run& run : runs) {
    CompiledPiece piece;
    if (run.ref >= 0) {
      piece.ref = run.ref;
    } else {
      piece.begin = static_cast<uint32_t>(element.literals.size());
      piece.length = static_cast<uint32_t>(run.text.size());
      element.literals += run.text;
      // Adjacent literal runs become one.
      if (!element.pieces.empty() && element.pieces.back().ref < 0) {
        element.pieces.back().length += piece.length;
        continue;
      }
    }
    element.pieces.push_back(piece);
  }
  return element;
}

std::vector<CompiledGroup> CompileTemplate(const CReport& report) {
  std::vector<CompiledGroup> compiled(static_cast<size_t>(report.group_count));
  for (int g = 0; g < report.group_count; ++g) {
    const ReportGroup& group = report.groups[g];
    CompiledGroup& out = compiled[g];
    out.refs.resize(static_cast<size_t>(group.field_ref_count));
    // The references each element's text is substituted with, as the
    // substituting writer picks them.
    std::vector<int32_t> written[kElementSlots + 1];  // [0] titles, [j + 1] element j
    for (int32_t r = 0; r < group.field_ref_count; ++r) {
      const FieldRef& ref = group.field_refs[r];
      CompiledRef& c = out.refs[r];
      if (ref.kind == FieldRefKind::kNone) continue;
      c.format = CompiledFormat(ref.format);
      const int j = ref.element_index;
      if (ref.kind == FieldRefKind::kBreak) {
        if (j >= 0 && j < kElementSlots) out.trackers[j].push_back(r);
        continue;
      }
      if (j < -1 || j >= kElementSlots) continue;
      if (!ref.raw_token.empty()) written[j + 1].push_back(r);
      if (ref.kind == FieldRefKind::kPlain && !IsFooter(ref.element_kind)) {
        c.read_when_written = true;
      } else {
        out.updated_refs.push_back(r);
      }
    }
    out.title = CompileElementText(group.prefix_text, group, written[0]);
    for (int j = 0; j < group.element_count; ++j) {
      CompiledElement& element = out.elements[j];
      element = CompileElementText(group.elements[j].body_text, group, written[j + 1]);
      for (int32_t r : written[j + 1]) {
        if (out.refs[r].read_when_written) element.fetched_refs.push_back(r);
      }
    }
    for (int32_t r = 0; r < group.field_ref_count; ++r) {
      const FieldRef& ref = group.field_refs[r];
      if (IsTotal(ref.kind) && ref.element_index >= 0 && ref.element_index < group.element_count)
        out.elements[ref.element_index].totals.push_back(r);
    }
    // Titles are written once, from the first record of the first group.
    for (int32_t r : written[0]) out.title.fetched_refs.push_back(r);
  }
  return compiled;
}
