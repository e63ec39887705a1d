// FieldDefTable: the field definitions the fields editor works on, beside the lines of its list.
//
// Entry i describes line i of the dialog's list `fdList`; entries at or past the number of lines are
// stale and never read. The table lives as long as the program (zero-filled at start), so the next
// showing of the dialog starts with the entries of the previous one; every handler that fills the list
// rewrites the entries it fills.
//
// The table has room for kFieldDefTableSize entries and is never written past its end: the dialog refuses
// a definition or a file that would need more (fdeditor.h).
#pragma once

#include "platform/core/types.h"

#include <array>

namespace velmo {

inline constexpr int kFieldDefTableSize = 200;
// The most bytes an entry's Name and DataType hold.
inline constexpr int kFieldNameBytes = 20;
inline constexpr int kFieldTypeBytes = 8;

// The one data type of every field.
inline constexpr const char* kFieldDataType = "VARCHAR";

struct TFieldDefEntry {
    String Name;     // at most kFieldNameBytes bytes (CutFieldName)
    String DataType; // "VARCHAR" once loaded from a file; nothing that saves or creates a file reads it
    Integer Size = 0;
    bool IsKey = false;
    bool AllowNull = false; // true: "NULL" (the field may be empty); false: "NOT NULL"
    bool IsUnicode = false;

    friend bool operator==(const TFieldDefEntry&, const TFieldDefEntry&) = default;
};

extern std::array<TFieldDefEntry, kFieldDefTableSize> FieldDefTable;

// `name` cut to its first kFieldNameBytes bytes. A character of the ANSI code page is never split: a
// name cut in the middle of one ends before it, since a part of a character is no text a file can take.
String CutFieldName(const String& name);

} // namespace velmo
