// Stand-ins for windowing pieces that are on their way into platform/ (removed once they land).
#pragma once

#include "platform/core/exception.h"
#include "platform/ui/controls.h"
#include "platform/ui/widectrls.h"
#include "platform/ui/widestrings.h"

namespace velmo {

class TScrollingWinControl : public TWinControl {
public:
    using TWinControl::TWinControl;
    void ScrollInView(TControl*) {}
};

inline void SetWideItems(TComboBoxW& box, const TWideStrings& items) {
    box.Items()->Assign(&items);
}

} // namespace velmo
