// Makes the record grid known: to data sources by the rules of its exact class (dispatch.h), and to form
// descriptions by class name. Idempotent.
#pragma once

namespace velmo {

void RegisterGrid();

} // namespace velmo
