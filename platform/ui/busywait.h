// A wait of the program's own thread that the user must see: a call that blocks the thread while another
// party takes its time (a register's server, a lock held elsewhere) leaves the windows unable to answer.
//
// BeginBusyWait shows the busy cursor at once. EndBusyWait puts the cursor back and drops the input that
// reached the program during the wait (told by the window system's time stamps, see below): a click or key aimed at a window that could not answer would
// otherwise act afterwards on whatever the window shows then (a new edit, a second Post). Input after the
// wait is delivered as always. Calls nest (the outermost pair counts) and are honoured on the thread of
// the windows only; elsewhere (a web page's worker thread) they do nothing.
#pragma once

namespace velmo {

void BeginBusyWait();
void EndBusyWait();
// Whether a wait is being shown; may be asked from any thread.
bool BusyWaitShown();

// Whether input events carry the window system's clock, so that the input of a wait can be told from
// the input after it: true on X11 and Wayland (set when the application starts), false elsewhere, where
// nothing is dropped (the offscreen platform's events are stamped by whoever makes them; QTest makes up
// its own times). Tests that stamp their events themselves set it.
void SetInputStampsAreClock(bool clock);

} // namespace velmo
