// Installs the fields editor as the one a dataset's DefineFields and CallEditor open (ShowFieldsEditor,
// calleditor.h), and makes its form class known to form descriptions. Idempotent. The data layer knows
// nothing of the dialog: until this runs, those properties open nothing.
#pragma once

namespace velmo {

void RegisterFieldsEditor();

} // namespace velmo
