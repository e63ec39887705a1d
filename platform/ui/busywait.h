// A wait of the program's own thread that the user must see: a call that blocks the thread while another
// party takes its time (a register's server, a lock held elsewhere) leaves the windows unable to answer.
//
// BeginBusyWait shows the busy cursor at once. EndBusyWait puts the cursor back and drops the input that
// reached the program during the wait: a click or key aimed at a window that could not answer would
// otherwise act afterwards on whatever the window shows then (a new edit, a second Post). Input after the
// wait is delivered as always. Calls nest (the outermost pair counts) and are honoured on the thread of
// the windows only; elsewhere (a web page's worker thread) they do nothing.
#pragma once

namespace velmo {

void BeginBusyWait();
void EndBusyWait();
// Whether a wait is being shown (tests, and a control that asks).
bool BusyWaitShown();

} // namespace velmo
