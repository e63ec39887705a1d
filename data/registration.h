// Makes the data-access classes known to form descriptions by name (idempotent).
#pragma once

namespace velmo {

void RegisterDataClasses();

} // namespace velmo
