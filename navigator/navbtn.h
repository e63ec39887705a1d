// TNavBtn: one of the ten buttons of a record navigator (navigator.h), a bitmap button 60 wide and 28
// high, aligned to the left edge of its parent, whose picture holds two images: the normal one and the
// one shown while the button is disabled. A new button has no picture.
//
// Whether the button is custom (runs no record operation but raises the navigator's custom events) is
// the navigator's to read and write.
#pragma once

#include "platform/ui/buttons.h"

namespace velmo {

class TVelmoDBNavigator;

class TNavBtn : public TBitBtn {
    VELMO_CLASS(TNavBtn, TBitBtn)

public:
    explicit TNavBtn(TComponent* owner);

private:
    friend class TVelmoDBNavigator;

    bool IsCustomBtn = false;
};

} // namespace velmo
