// Pieces of the ADO backend that tests reach directly: how a column's
// variant becomes a report value, and what a COM error code means.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "report_generator/data_sources/sql_value.h"

namespace sql_ado {

// VT_EMPTY, VT_NULL; VT_I2, VT_I4, VT_UI2, VT_UI4 (taken as signed 32-bit)
// and VT_BOOL (true -1) as integers; VT_R4, VT_R8, VT_CY, VT_DECIMAL as
// doubles; VT_DATE as OLE Automation's text for locale 0 without user
// overrides; VT_BSTR as code page 1251 text; anything else as "other".
void SqlValueFromVariant(const VARIANT& variant, SqlValue& value);

// The system's message for `code` without its line end; for codes of the
// COM interface facility above 0x0200 "IDispatch error #n", otherwise
// "Unknown error 0x...".
std::string ComErrorMeaning(HRESULT code);

// UTF-16 text to code page 1251 by the shared table ("?" for characters
// 1251 lacks).
std::string WideToCp1251(const wchar_t* text, size_t length);

}  // namespace sql_ado
