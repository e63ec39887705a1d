// How an operation of the engine object answers: the one boundary (RunOperation) that every public
// operation's body runs inside, and the callbacks it calls back through (TCallbacks).
//
// - A body answers a TStatus and puts its answer into a Variant; RunOperation hands the answer to the
//   caller only on success and leaves `result` Empty on failure.
// - No exception leaves an operation: a conversion error (EConvertError) becomes InvalidArgument, any
//   other exception IOError, each "<Operation>: <what>".
// - A callback that throws does not stop the protocol: TCallbacks keeps the first failure, and the
//   outermost operation (the one not running inside a callback) reports it as InvalidState once its
//   protocol is complete, unless it failed on its own account.
#pragma once

#include "engine/filedataset.h"
#include "platform/core/exception.h"
#include "platform/core/variant.h"

#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

namespace velmo::filedataset {

inline TStatus Error(TStatus::Code code, const std::string& message) {
    return TStatus::Error(code, message);
}

// "<op>: <message>".
inline TStatus OpError(TStatus::Code code, const char* op, const std::string& message) {
    return TStatus::Error(code, std::string(op) + ": " + message);
}

// The callbacks an engine object was given, and whether one of them is running.
class TCallbacks {
public:
    TEngineCallback OnRecordChange;
    TEngineCallback OnCollectValues;
    TEngineCallback OnStateChange;
    TEngineCallback OnPageReset;

    void RecordChange() { Notify(OnRecordChange, "record change"); }
    void CollectValues() { Notify(OnCollectValues, "collect values"); }
    void StateChange() { Notify(OnStateChange, "state change"); }
    void PageReset() { Notify(OnPageReset, "page reset"); }

    // How many callbacks are running now (nested when a callback's operation calls back); 0 outside
    // every callback.
    int Depth() const { return depth_; }
    bool Running() const { return depth_ > 0; }
    // The first failure of a callback since it was last taken; empty when none failed.
    const std::string& Failure() const { return failure_; }
    std::string TakeFailure() { return std::exchange(failure_, {}); }

private:
    void Notify(const TEngineCallback& slot, const char* which);

    int depth_ = 0;
    std::string failure_;
};

// Runs one operation's body: `result` receives the body's answer on success and is Empty on failure;
// every exception becomes a failed status naming the operation.
template <class Body>
TStatus RunOperation(const char* op, TCallbacks& callbacks, Variant& result, Body&& body) {
    using Code = TStatus::Code;
    const bool outermost = !callbacks.Running();
    Variant answer;
    TStatus status;
    try {
        status = body(answer);
    } catch (const EConvertError& e) {
        // Conversions only happen on arguments and values: the caller gave something unusable.
        status = OpError(Code::InvalidArgument, op, e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        status = OpError(Code::IOError, op, e.what());
    } catch (const std::bad_alloc&) {
        status = OpError(Code::IOError, op, "out of memory");
    } catch (const std::exception& e) {
        status = OpError(Code::IOError, op, e.what());
    } catch (...) {
        status = OpError(Code::IOError, op, "an unknown error occurred");
    }
    // Only the outermost operation reports a failed callback: an operation called from inside the
    // callback must not take the report away from the operation that called back.
    if (outermost && !callbacks.Failure().empty()) {
        const std::string failure = callbacks.TakeFailure();
        if (status.ok()) status = OpError(Code::InvalidState, op, failure);
    }
    if (status.ok())
        result = std::move(answer);
    else
        result = Variant();
    return status;
}

} // namespace velmo::filedataset
