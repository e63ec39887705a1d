// Long waits of the stores, told to whoever shows them: a call that waits for another party (a
// register's server answering, a lock another program holds) blocks its thread, and a program with
// windows wants a busy cursor meanwhile and the input typed meanwhile dropped, not replayed afterwards.
//
// Contracts
// - One observer per process (SetWaitObserver; null for none), called on the thread that waits: an
//   observer of a window system acts only on its own thread.
// - WaitBegins is called once a call has waited kWaitNoticeAfter without an answer, at most once per
//   call; WaitEnds follows it exactly once, when the call has its answer (or gave up), before it returns.
// - The observer is not owned; it must outlive its installation (install null before destroying it).
#pragma once

#include <chrono>

namespace velmo {

class IWaitObserver {
public:
    virtual ~IWaitObserver() = default;
    virtual void WaitBegins() = 0;
    virtual void WaitEnds() = 0;
};

// A wait shorter than this is not shown: most round trips take a millisecond.
inline constexpr std::chrono::milliseconds kWaitNoticeAfter{250};

void SetWaitObserver(IWaitObserver* observer);
IWaitObserver* WaitObserver();

// Tells the process's observer of one long wait: WaitBegins at Notice (first call only), WaitEnds at
// destruction when it began.
class TWaitNotice {
public:
    TWaitNotice() = default;
    TWaitNotice(const TWaitNotice&) = delete;
    TWaitNotice& operator=(const TWaitNotice&) = delete;
    ~TWaitNotice();
    void Notice();

private:
    IWaitObserver* told_ = nullptr;
};

} // namespace velmo
