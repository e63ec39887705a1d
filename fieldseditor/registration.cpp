/*
 * Registers the form class and sets the static hook through which TVelmoDataSet reaches
 * ShowFieldsEditor.
 */
#include "fieldseditor/registration.h"

#include "fieldseditor/calleditor.h"

namespace velmo {

void RegisterFieldsEditor() {
    RegisterClass(TfFdEditor::StaticClass());
    TVelmoDataSet::SetFieldsEditorHook(&ShowFieldsEditor);
}

} // namespace velmo
