#include "controls/longwaits.h"

#include "engine/waitobserver.h"
#include "platform/ui/busywait.h"

namespace velmo {

namespace {

class TBusyWaitObserver final : public IWaitObserver {
public:
    void WaitBegins() override { BeginBusyWait(); }
    void WaitEnds() override { EndBusyWait(); }
};

} // namespace

void ShowLongWaits() {
    // Lives as long as the process: the engine may wait during static destruction.
    static TBusyWaitObserver* const observer = new TBusyWaitObserver;
    SetWaitObserver(observer);
}

} // namespace velmo
