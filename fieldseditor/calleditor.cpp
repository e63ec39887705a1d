#include "fieldseditor/calleditor.h"

#include "platform/core/ansi.h"
#include "platform/core/paths.h"

#include <filesystem>
#include <initializer_list>
#include <memory>

namespace velmo {

namespace {

// The one dialog, alive while ShowFieldsEditor runs.
TfFdEditor* fFdEditor = nullptr;

bool FileExists(const String& stored) {
    if (Trim(stored).empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(MapDataPath(stored), ec);
}

// Fills the dialog from closed `dataSet` and shows it; the steps of the header's step 2.
void ShowForClosedDataSet(TfFdEditor& dialog, TVelmoDataSet& dataSet) {
    if (FileExists(dataSet.AccessFile())) dataSet.SetActive(true);
    if (!dataSet.Active() && FileExists(dataSet.SchemaFileName()))
        dataSet.Engine().LoadSchema(Variant(dataSet.SchemaFileName()));
    dialog.FillFieldList(dataSet);
    // Asked before the close: a closed engine counts only the definitions collected in it, none for a
    // file it had open.
    const Integer count = dataSet.FieldCount();
    dataSet.SetActive(false);
    // The six stay disabled only when the dataset names both files.
    const bool namesBoth = !Trim(dataSet.AccessFile()).empty() && !Trim(dataSet.SchemaFileName()).empty();
    for (TControl* control :
         std::initializer_list<TControl*>{dialog.Button1, dialog.Button2, dialog.Button4, dialog.Button5,
                                          dialog.SpeedButton1, dialog.SpeedButton2})
        control->SetEnabled(!namesBoth);
    dialog.ShowFieldCount(kOpeningFieldCountText, count);
    dialog.ShowModal();
}

void HandBack(const TfFdEditor& dialog, TVelmoDataSet& dataSet) {
    if (dialog.SelectedFile.empty()) return;
    if (dialog.UseDataFile) {
        dataSet.SetAccessFile(dialog.SelectedFile);
        dataSet.SetSchemaFileName("");
    } else if (dialog.UseSchemaFile) {
        dataSet.SetAccessFile("");
        dataSet.SetSchemaFileName(dialog.SelectedFile);
    }
}

} // namespace

TfFdEditor* FieldsEditorShown() {
    return fFdEditor;
}

void ShowFieldsEditor(TVelmoDataSet& dataSet) {
    // Freeing the dialog that an outer call still shows would pull it from under that call.
    if (fFdEditor) return;
    std::unique_ptr<TfFdEditor> dialog(new TfFdEditor(nullptr));
    fFdEditor = dialog.get();
    struct TForget {
        ~TForget() { fFdEditor = nullptr; }
    } forget;

    dialog->SelectedFile.clear();
    dialog->UseDataFile = false;
    dialog->UseSchemaFile = false;
    dialog->fdList->Clear();
    try {
        if (!dataSet.Active()) {
            try {
                ShowForClosedDataSet(*dialog, dataSet);
            } catch (...) {
                // Reading a closed dataset may fail in many ways (a damaged file, a locked one); the
                // dialog is then not shown.
            }
        } else {
            dialog->ShowFieldCount(kOpeningFieldCountText, 0);
            dialog->ShowModal();
        }
    } catch (...) {
        HandBack(*dialog, dataSet);
        throw;
    }
    HandBack(*dialog, dataSet);
}

} // namespace velmo
