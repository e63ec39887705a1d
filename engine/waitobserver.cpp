/*
 * Holds the process's one observer in an atomic pointer; each notice remembers the observer it
 * told, so a later replacement cannot receive an unmatched WaitEnds.
 */
#include "engine/waitobserver.h"

#include <atomic>

namespace velmo {

namespace {
std::atomic<IWaitObserver*> observer{nullptr};
} // namespace

void SetWaitObserver(IWaitObserver* o) {
    observer.store(o);
}

IWaitObserver* WaitObserver() {
    return observer.load();
}

void TWaitNotice::Notice() {
    if (told_) return;
    told_ = WaitObserver();
    if (told_) told_->WaitBegins();
}

TWaitNotice::~TWaitNotice() {
    if (told_) told_->WaitEnds();
}

} // namespace velmo
