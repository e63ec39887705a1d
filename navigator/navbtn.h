// TNavBtn: one of the ten buttons of a record navigator (navigator.h), a bitmap button 60 wide and 28
// high, aligned to the left edge of its parent, whose picture holds two images: the normal one and the
// one shown while the button is disabled. A new button has no picture.
//
// Whether the button is custom (runs no record operation but raises the navigator's custom events) is
// the navigator's to read and write.
//
// A click leaves the keyboard focus where it was (in the grid cell or the field being worked on), so
// typing goes on there after Insert or Edit: a button holding the focus would hand it on to whatever
// control comes next once the record state disables it.
#pragma once

#include "platform/ui/buttons.h"

namespace velmo {

class TVelmoDBNavigator;

class TNavBtn : public TBitBtn {
    VELMO_CLASS(TNavBtn, TBitBtn)

public:
    explicit TNavBtn(TComponent* owner);

protected:
    bool FocusOnClick() const override { return false; }

private:
    friend class TVelmoDBNavigator;

    bool IsCustomBtn = false;
};

} // namespace velmo
