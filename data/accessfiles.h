// Record files named as a dataset names them (its AccessFile: a Windows-style name maps into the data
// root, platform/core/paths.h), for the programs that make and unmake them: the fields editor removes a
// data file it made when filling it failed, so that no empty file passes for a finished one.
#pragma once

#include "platform/core/types.h"

namespace velmo {

// Removes the record file (or register) `accessFile` names, with its companions (write-ahead log, shared
// memory, journal). Raises EEngineError naming what could not be removed. Nothing may have it open.
void RemoveAccessFile(const String& accessFile);

} // namespace velmo
