// The body of a posted page: application/x-www-form-urlencoded text, read strictly.
//
// A body is name=value pairs joined by '&'; '+' stands for a blank and %XX for the byte XX (two hex
// digits). Names and values must decode to well-formed UTF-8. Anything else (a stray or short '%', a pair
// without '=', an empty name, bytes that are not UTF-8, more pairs than allowed) is a malformed request:
// EWebRequestError with status 400, so that a caller refuses it before it changes anything. An empty
// body has no pairs.
#pragma once

#include "platform/core/exception.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace velmo {

// A request the server refuses: the HTTP status (4xx) and a message for the person who sent it.
class EWebRequestError : public Exception {
public:
    EWebRequestError(int status, const std::string& message) : Exception(message), status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

// The decoded pairs in the order they came (UTF-8; a name may repeat: the page decides what that means).
using TFormFields = std::vector<std::pair<std::string, std::string>>;

// Decodes `body`; more than `maxFields` pairs is refused too.
TFormFields ParseFormBody(const std::string& body, std::size_t maxFields);

} // namespace velmo
