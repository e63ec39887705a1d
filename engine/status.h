// TStatus: the outcome of an engine operation, as a value.
//
// Inside the engine errors travel as values of a few named kinds; the interface wrapper of the data
// layer turns a failed status into the exception the components expect, carrying `Message()`.
//
// The one way a status is passed on inside the engine is VELMO_TRY: a failed status returns from the
// function at once, a good one lets it go on. A status is never dropped unlooked-at (the type is
// [[nodiscard]]); a status deliberately not passed on is read with `ok()` where it is dropped, saying why.
#pragma once

#include <string>
#include <utility>

namespace velmo {

class [[nodiscard]] TStatus {
public:
    enum class Code {
        Ok,
        NotFound,        // no such file, field or record
        Corrupt,         // a file that is damaged, truncated, foreign or of a newer format
        Constraint,      // a value the record cannot take: too long, empty key, duplicate key
        Conflict,        // another process changed or deleted the record meanwhile
        Busy,            // the file stayed locked by another process
        IOError,         // the file system refused
        InvalidArgument, // a bad argument: empty field name, bad filter line, wrong value kind
        InvalidState,    // not allowed in the current record state, or on a read-only file
    };

    TStatus() = default;
    static TStatus OK() { return TStatus(); }
    static TStatus Error(Code code, std::string message) { return TStatus(code, std::move(message)); }

    bool ok() const { return code_ == Code::Ok; }
    Code code() const { return code_; }
    const std::string& Message() const { return message_; }

private:
    TStatus(Code code, std::string message) : code_(code), message_(std::move(message)) {}
    Code code_ = Code::Ok;
    std::string message_;
};

// Evaluates `expr` (a TStatus) once and returns it from the calling function when it failed.
#define VELMO_TRY(expr)                                                                                      \
    do {                                                                                                     \
        if (::velmo::TStatus velmo_try_status_ = (expr); !velmo_try_status_.ok()) return velmo_try_status_;  \
    } while (0)

} // namespace velmo
