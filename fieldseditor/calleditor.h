// ShowFieldsEditor: what a dataset's CallFieldsEditor runs (its DefineFields or CallEditor set to True)
// once RegisterFieldsEditor (registration.h) has installed it. It shows the fields editor (fdeditor.h)
// modally, filled from the dataset's own files, and hands the file the developer chose back to it.
//
// Steps, for a dataset D:
// 1. The one dialog is created (without owner); its hand-back fields are cleared and its list emptied.
// 2. D closed: D is opened when a file exists at its AccessFile; else, when a file exists at its
//    SchemaFileName, the engine reads that schema into closed D (a schema is read, never opened, so
//    showing the dialog creates no data file). The list takes D's fields, whatever their number; D is
//    closed. When D names both a data and a schema file, "Load Data File", "<-- Add New Field ",
//    "Load Schema File", "Remove" and the two move buttons are disabled. The strip shows
//    "Field Count : <n>" (no leading blank; n counted before the close), then the dialog shows. An error
//    anywhere in this step is dropped: the dialog does not show and nothing is handed back (D may stay open
//    if the error came after its open).
// 3. D open: D is not read; the strip shows "Field Count : 0" and the dialog shows.
// 4. On every path: a file chosen with "Use Selected File To DataSet" goes back to D, a data file as its
//    AccessFile (SchemaFileName emptied), a schema file as its SchemaFileName (AccessFile emptied); then
//    the dialog is freed.
// A call made while the dialog shows (from inside one of its handlers) does nothing: there is one dialog.
#pragma once

#include "data/dataset.h"
#include "fieldseditor/fdeditor.h"

namespace velmo {

void ShowFieldsEditor(TVelmoDataSet& dataSet);

// The dialog while ShowFieldsEditor runs (owned by it), else nullptr.
TfFdEditor* FieldsEditorShown();

// What the strip shows before the number of fields when the dialog opens.
inline constexpr const char* kOpeningFieldCountText = "Field Count : ";

} // namespace velmo
