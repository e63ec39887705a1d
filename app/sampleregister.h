// The demo's sample student register: created on first start, never overwritten.
#pragma once

#include "platform/core/types.h"

namespace velmo {

// Creates the student register at `storedName` (a stored file name, mapped by MapDataPath) when no file
// is there: the fields 學號 (key), 性別, 年級, 班別, 姓名, 地址, 備註 and `count` students with Chinese
// names and addresses, the same on every machine. An existing file is left exactly as it is. Answers
// true when it created the file.
bool EnsureStudentRegister(const String& storedName, int count = 60);

} // namespace velmo
