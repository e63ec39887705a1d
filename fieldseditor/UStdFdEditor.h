// Module UStdFdEditor: the fields editor dialog, its field definition table and file operations, and the
// routine through which a dataset's DefineFields and CallEditor open it (installed by
// RegisterFieldsEditor).
#pragma once

#include "fieldseditor/calleditor.h"
#include "fieldseditor/fdeditor.h"
#include "fieldseditor/fielddeftable.h"
#include "fieldseditor/registration.h"
