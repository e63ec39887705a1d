// Events: the handler slots that components publish (`OnClick`, `OnBeforeSetData` ...).
//
// An event holds at most one handler. Callers test it before calling (`if (OnX) OnX(...)`); calling an
// unassigned event does nothing. A handler may take arguments by reference to answer the caller
// (`String& NewValue`), but a Before event never vetoes what follows it: that is the caller's contract.
//
// A handler assigned from a form description also keeps the name of the form's method it came from, so
// that a form writes it back by name. Assigning a handler in code leaves the name empty.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace velmo {

template <class... Args>
class TEvent {
public:
    using Handler = std::function<void(Args...)>;

    TEvent() = default;
    TEvent(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, Args...> &&
                                                !std::is_same_v<std::decay_t<F>, TEvent>>>
    TEvent(F&& f) : handler_(std::forward<F>(f)) {}
    TEvent(Handler handler, std::string methodName)
        : handler_(std::move(handler)), methodName_(std::move(methodName)) {}

    explicit operator bool() const { return static_cast<bool>(handler_); }
    bool Assigned() const { return static_cast<bool>(handler_); }

    // Runs the handler, if one is assigned.
    template <class... CallArgs>
    void operator()(CallArgs&&... args) const {
        if (handler_) handler_(std::forward<CallArgs>(args)...);
    }

    const Handler& Function() const { return handler_; }
    const std::string& MethodName() const { return methodName_; }
    void Clear() {
        handler_ = nullptr;
        methodName_.clear();
    }

private:
    Handler handler_;
    std::string methodName_;
};

} // namespace velmo
