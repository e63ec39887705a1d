// The callbacks of the engine object; the contract is in operation.h.
#include "engine/operation.h"

namespace velmo::filedataset {

// A callback that throws does not stop the protocol (the state must stay consistent); its message is
// reported by the operation's status once the protocol is complete.
void TCallbacks::Notify(const TEngineCallback& slot, const char* which) {
    if (!slot) return;
    TEngineCallback callback = slot; // the callback may register another one over itself
    ++depth_;
    try {
        callback();
    } catch (const std::exception& e) {
        if (failure_.empty()) failure_ = std::string("the ") + which + " callback failed: " + e.what();
    } catch (...) {
        if (failure_.empty()) failure_ = std::string("the ") + which + " callback failed";
    }
    --depth_;
}

} // namespace velmo::filedataset
