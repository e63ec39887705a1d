// The sample student register of the demo and the record-card example: created on first start, never
// overwritten.
#pragma once

#include "platform/core/types.h"

namespace velmo {

// The stored name of the student register, as the form descriptions of the demo and the record-card
// example hold it (MapDataPath maps it under the per-user data root).
extern const char* const kStudentRegisterFile;

// Creates the student register at `storedName` (a stored file name, mapped by MapDataPath) when no file
// is there: the fields 學號 (key), 性別, 年級, 班別, 姓名, 地址, 備註 and `count` students with Chinese
// names and addresses, the same on every machine. An existing file is left exactly as it is. Answers
// true when it created the file. A register on a server (`storedName` a register's address) is left
// alone, there or not: registers are put on a server on purpose (xdbtool copy, with its roles and
// rights), so a mistyped address must show as a missing register rather than make a new one.
bool EnsureStudentRegister(const String& storedName, int count = 60);

} // namespace velmo
