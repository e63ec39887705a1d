#include "fieldseditor/registration.h"

#include "data/registration.h"
#include "fieldseditor/calleditor.h"

namespace velmo {

void RegisterFieldsEditor() {
    RegisterDataClasses();
    RegisterClass(TfFdEditor::StaticClass());
    TVelmoDataSet::SetFieldsEditorHook(&ShowFieldsEditor);
}

} // namespace velmo
