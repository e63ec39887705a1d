// Makes the field controls known: to form descriptions by class name, and to data sources and datasets
// by the dispatch rules of their exact classes. Idempotent.
#pragma once

namespace velmo {

void RegisterFieldControls();

} // namespace velmo
