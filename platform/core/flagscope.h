// TFlagScope: sets a flag for a scope and restores its earlier value when the scope ends, also by an
// exception. The flag must outlive the scope.
#pragma once

namespace velmo {

class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = previous_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
    bool previous_;
};

} // namespace velmo
