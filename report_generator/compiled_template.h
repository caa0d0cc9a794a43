// A parsed template compiled for writing many records: every element text is
// split once into literal runs and reference slots, every reference's format
// is prepared once, and each group's references are bound to its data
// source's fields once the source is open. Writing an element then appends
// literal bytes and current values to the output, with no search, no name
// look-up and no allocation per record.
//
// The split gives the bytes that substituting the references one after the
// other gives, as long as no value takes part in forming a reference that
// a later substitution replaces. An element where the template text itself
// can make that happen (a reference slot between an unclosed "[" and a
// later "]") is marked to be written by substitution; elsewhere it can only
// happen through a value holding "[" or "]", which the writer checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report_generator/formatting/format_value.h"
#include "report_generator/report.h"

// One run of an element's compiled text: literal bytes, or a reference.
struct CompiledPiece {
  int32_t ref = -1;  // field-reference slot, or -1 for literal bytes
  uint32_t begin = 0;
  uint32_t length = 0;  // literal bytes [begin, begin + length) of the element's text
};

struct CompiledElement {
  // The split cannot reproduce what substitution writes: the element is
  // written by substitution.
  bool substitute = false;
  std::string literals;
  std::vector<CompiledPiece> pieces;
  // Slots of the references written into the element (substituted in this
  // order), and of those among them that are read when it is written.
  std::vector<int32_t> refs;
  std::vector<int32_t> fetched_refs;
  // Slots of the totals that belong to the element.
  std::vector<int32_t> totals;
};

// How a reference is evaluated.
struct CompiledRef {
  CompiledFormat format;
  int binding = -1;  // the source's handle for the field, or -1 (by name)
  // A plain reference of a title, a header or the Detail block is read
  // when its element is written, which always follows the record's update;
  // footers are written after the source has moved on, so their plain
  // references are read at every update, as totals are counted.
  bool read_when_written = false;
  bool output_pending = false;  // a total whose output_text is behind its value
};

struct CompiledGroup {
  CompiledElement title;  // the group's prefix text, with the titles of the first group
  CompiledElement elements[kElementSlots];
  std::vector<CompiledRef> refs;  // by slot
  std::vector<int32_t> updated_refs;  // slots read or counted at every update, in slot order
  // Grouping trackers by the index of their grouping footer, in slot order.
  std::vector<int32_t> trackers[kElementSlots];
};

// Splits `text` by the raw tokens of `slots` (in this order) the way
// substituting them one after the other does.
CompiledElement CompileElementText(const std::string& text, const ReportGroup& group,
                                   const std::vector<int32_t>& slots);

// Compiles every group of a parsed report (sources not bound yet).
std::vector<CompiledGroup> CompileTemplate(const CReport& report);
