// Makes the navigator known: to form descriptions by class name, and to data sources by the button-state
// rule of its exact class. Idempotent.
#pragma once

namespace velmo {

void RegisterNavigator();

} // namespace velmo
