// The fields editor on a fresh dataset: a developer defines fields, saves schema files and creates data
// files in the dialog, starting in the current directory. When the dialog closes, the program prints the
// file the dataset was handed ("Use Selected File To DataSet"), as the dataset's two file properties:
//
//     AccessFile=<a data file, or empty>
//     SchemaFileName=<a schema file, or empty>
#include "fieldseditor/UStdFdEditor.h"
#include "platform/ui/forms.h"

#include <cstdio>
#include <exception>

int main() {
    using namespace velmo;
    Application->Initialize();
    RegisterFieldsEditor();
    try {
        TVelmoDataSet dataSet(nullptr);
        dataSet.SetDefineFields(true); // opens the dialog and returns when it closes
        std::printf("AccessFile=%s\nSchemaFileName=%s\n", dataSet.AccessFile().c_str(),
                    dataSet.SchemaFileName().c_str());
    } catch (const std::exception& error) {
        Application->ShowException(error);
        return 1;
    }
    return 0;
}
