// FormatValue: the one value formatter of the report generator. A typed value
// and the format text of its field reference become the printed text, in code
// page 1251: printf-style conversions (validated first), the system's own
// format codes (dates, logicals, clock times, digit grouping, amounts in
// words) and the special names "_PAGE_", "_DATE_", "_TIME_".
#pragma once

#include <string>

// Type codes: what the value argument of FormatValue points to.
enum ValueType : char {
  VT_SPECIAL = 32,  // the special name itself, zero-terminated text
  VT_DOUBLE = 'B',  // 8-byte double (DBF type B)
  VT_TEXT = 'C',    // zero-terminated text
  VT_DATE = 'D',    // 8 characters YYYYMMDD (a shorter text is space-padded)
  VT_FLOAT = 'F',   // 8-byte double: numbers with decimals, sums, results
  VT_LOGICAL = 'L', // text; only an upper-case "T" first counts as true
  VT_INTEGER = 'N', // 32-bit signed integer (int32_t)
};

// Replaces `out` with the text of the value. `format` is the field
// reference's format ("%..." or empty; null counts as empty) and is never
// changed. Unknown type codes, a null value and formats that no rule matches
// give "...". A printf-style format that is not literal text plus exactly
// one conversion fitting the value prints as its own plain text.
void FormatValue(char type, const void* value, std::string& out,
                 const char* format);
