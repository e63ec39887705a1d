// TStatus: the outcome of an engine operation, as a value.
//
// Inside the engine errors travel as values of a few named kinds; the interface wrapper of the data
// layer turns a failed status into the exception the components expect, carrying `Message()`.
#pragma once

#include <string>
#include <utility>

namespace velmo {

class TStatus {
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

} // namespace velmo
