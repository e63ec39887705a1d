// The windows show the engine's long waits (engine/waitobserver.h): a busy cursor while a register's
// server or another program's lock keeps the thread waiting, and the input typed meanwhile dropped
// (platform/ui/busywait.h). Installed once by the suite's registrations; idempotent.
#pragma once

namespace velmo {

void ShowLongWaits();

} // namespace velmo
