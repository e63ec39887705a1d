// Values across the engine's interface: field names, filter lines and field values arrive as Variants
// (ANSI String or WideString) and leave as Variants, while the file holds UTF-8 (conventions in
// filedataset.h). Every conversion that fails raises EConvertError or EEncodingError, which the engine
// object turns into InvalidArgument naming the operation.
#pragma once

#include "platform/core/variant.h"

#include <cstdint>
#include <string>

namespace velmo::filedataset {

// A count or position: Integer while it fits, else Double rather than wrapping (the store counts in
// 64 bits, a Variant's integers have 32).
Variant CountVariant(std::int64_t n);

// A field name or filter line as UTF-8: WideString as its text, anything else as ANSI text (numbers
// through their text; Null raises the usual conversion error).
std::string TextToUtf8(const Variant& v);

// A UTF-8 text for the caller: String in the ANSI code page when the code page can hold it, else
// WideString, so that a name is never lost to the code page.
Variant Utf8ToCallerText(const std::string& utf8);

// A value given to SetFieldValue, as the UTF-8 the file stores. Empty and Null clear the field; a String
// is ANSI text for a non-Unicode field and UTF-8 (checked) for a Unicode one.
std::string ValueToUtf8(const Variant& v, bool unicodeField);

// A value given to SetFieldValueW: WideString as its text, String as ANSI text (whatever the field's
// kind), other kinds through their text.
std::string ValueWToUtf8(const Variant& v);

} // namespace velmo::filedataset
