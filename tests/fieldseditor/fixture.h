// Shared fixture of the fields editor's tests: a folder of its own for the files a test makes (also the
// data root), FieldDefTable cleared, the editor registered, and helpers that make and read record files
// through a dataset, as a program using the suite would.
#pragma once

#include "fieldseditor/UStdFdEditor.h"
#include "platform/core/ansi.h"
#include "tests/ui/uitest.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo::fdeditortest {

// A field definition as a test writes it.
struct TDef {
    String Name;
    Integer Size = 1;
    bool IsKey = false;
    bool AllowNull = true;
    bool IsUnicode = false;
};

// The entry FieldDefTable holds for `def` after loading it from a file.
TFieldDefEntry LoadedEntry(const TDef& def);

// Three fields of every kind the editor shows: a key (NOT NULL), a Unicode field, a plain NULL field.
extern const std::vector<TDef> kThreeFields;

class FdEditorTest : public uitest::UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The full path of `name` in the test's folder.
    String PathOf(const String& name) const;
    // Makes a data file `name` with these fields and `records` records (each field "r<i>"); answers its
    // full path.
    String MakeDataFile(const String& name, const std::vector<TDef>& defs, int records = 0);
    // Makes a schema file `name` with these fields; answers its full path.
    String MakeSchemaFile(const String& name, const std::vector<TDef>& defs);
    // The fields of a data or schema file, read through a dataset.
    std::vector<TDef> FieldsOf(const String& file);
    // The records of a data file, each its values in field order.
    std::vector<std::vector<String>> RecordsOf(const String& file);

    // A dialog made for the test (not shown), its lists opened on the test's folder.
    TfFdEditor& Dialog();
    // The lines of the dialog's list.
    std::vector<String> Lines();
    // Selects the file `name` of the test's folder in the dialog's file list, as a click would, without
    // raising the click.
    void SelectFile(const String& name);
    // Adds a definition through the boxes and "<-- Add New Field ".
    void Add(const TDef& def);

    std::filesystem::path folder_;

private:
    TAnsiCodePageScope codePage_{"UTF-8"};
    std::unique_ptr<TfFdEditor> dialog_;
};

} // namespace velmo::fdeditortest
