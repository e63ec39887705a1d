/*
 * Sets up the navigator once per process, handing a data source's ten button states to
 * SetAllBtnEnabled through a registered rule.
 */
#include "navigator/registration.h"

#include <mutex>

#include "controls/longwaits.h"

#include "navigator/navigator.h"

namespace velmo {

void RegisterNavigator() {
    static std::once_flag once;
    // Concurrent callers wait here until the first finishes; an exception leaves the flag unset,
    // so the next call repeats every step.
    std::call_once(once, [] {
        RegisterDataClasses();
        ShowLongWaits();
        TDispatchRules rules;
        // States go by position in TNavBtnKind order, s[0] First to s[9] Cancel; the unchecked
        // cast relies on the class registered below.
        rules.SetButtonStates = [](TComponent& navigator, const TNavigatorButtonStates& s) {
            static_cast<TVelmoDBNavigator&>(navigator).SetAllBtnEnabled(s[0], s[1], s[2], s[3], s[4], s[5], s[6],
                                                                        s[7], s[8], s[9]);
        };
        RegisterDispatchRules(TVelmoDBNavigator::StaticClass(), std::move(rules));
        RegisterClasses({&TNavBtn::StaticClass(), &TVelmoDBNavigator::StaticClass()});
    });
}

} // namespace velmo
