// Exception kinds shared by every layer.
//
// Every error the suite raises is an `Exception` (or a subclass) carrying a message meant for a person.
// Components do not catch what they do not handle; the kinds exist so that callers and tests can tell
// apart what went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// Base of every error raised by the suite. `Message()` is the text shown to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A value could not be converted: text to number, one variant kind to another, bytes to text.
class EConvertError : public Exception {
    using Exception::Exception;
};

// A variant could not be converted to the kind asked for; the message names both kinds.
class EVariantTypeCastError : public EConvertError {
    using EConvertError::EConvertError;
};

// Bytes that are not valid text in the code page they claim, or a character that the target code page
// cannot represent.
class EEncodingError : public EConvertError {
    using EConvertError::EConvertError;
};

// `TPersistent::Assign` between classes that do not know each other ("Cannot assign a X to a Y").
class EAssignError : public EConvertError {
    using EConvertError::EConvertError;
};

// Misuse of the component model: an invalid or duplicate component name, for example.
class EComponentError : public Exception {
    using Exception::Exception;
};

// An index outside a list or collection.
class EListError : public Exception {
    using Exception::Exception;
};

// The component runtime could not create an object: unknown class, failing factory, missing interface.
class ERuntimeError : public Exception {
    using Exception::Exception;
};

// A form description that cannot be read or written; the message names the component and property.
class EStreamError : public Exception {
    using Exception::Exception;
};

// A failure reported by the record-file engine, raised by the engine's interface wrapper. A refusal is
// about the request (a taken key, a record another user changed, a value too long) and its message is
// meant for the user; anything else is a fault of the store (unreadable, unreachable, locked too long),
// whose message may name where the store lives.
class EEngineError : public Exception {
public:
    explicit EEngineError(const std::string& message, bool refusal = false) : Exception(message), refusal_(refusal) {}
    bool IsRefusal() const { return refusal_; }

private:
    bool refusal_;
};

// The silent exception: it ends what is running (an event handler, the rest of a key's handling) like any
// other, but the application reports nothing for it (TApplication::HandleException).
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    explicit EAbort(const std::string& message) : Exception(message) {}
};

// Raises EAbort: stops the current operation without a message.
[[noreturn]] inline void Abort() {
    throw EAbort();
}

} // namespace velmo
