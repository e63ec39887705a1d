/*
 * Turns the member functions a control class has into the dispatch rules that data sources and
 * datasets look up by class, and registers each field control once per process.
 */
#include "controls/registration.h"

#include <mutex>

#include "controls/longwaits.h"

#include "controls/dbansi.h"
#include "controls/dbweb.h"
#include "controls/dbwide.h"

namespace velmo {

namespace {

// The rules of class C, from the member functions it has: a refresh for RefreshControls, one for
// RefreshFieldControls, a collect.
template <class C>
void Serve() {
    TDispatchRules rules;
    rules.RefreshControls = [](TComponent& c) { static_cast<C&>(c).RefreshForControls(); };
    if constexpr (requires(C& c) { c.RefreshForFieldControls(); })
        rules.RefreshFieldControls = [](TComponent& c) { static_cast<C&>(c).RefreshForFieldControls(); };
    // TVelmoDBWText, for one, has no Collect: its rule stays empty and a dataset's collect passes
    // over it.
    if constexpr (requires(C& c) { c.Collect(TCollectPass::Insert); })
        rules.Collect = [](TComponent& c, TCollectPass pass) { static_cast<C&>(c).Collect(pass); };
    RegisterDispatchRules(C::StaticClass(), std::move(rules));
    RegisterClass(C::StaticClass());
}

} // namespace

void RegisterFieldControls() {
    static std::once_flag once;
    // If a step throws, the flag stays unset and the next call runs the whole list again.
    std::call_once(once, [] {
        RegisterDataClasses();
        RegisterWebClasses();
        ShowLongWaits();
        Serve<TVelmoDBEdit>();
        Serve<TVelmoDBComboBox>();
        Serve<TVelmoDBText>();
        Serve<TVelmoDBWEdit>();
        Serve<TVelmoDBWText>();
        Serve<TVelmoDBWebEdit>();
        Serve<TVelmoDBWebText>();
    });
}

} // namespace velmo
