/*
 * Gives each test a private folder under the temp directory, and makes, reads back and edits
 * record files there through TVelmoDataSet and the editor dialog. SetUp has to run first, since
 * every path is built on folder_. The Make helpers copy a kept template when one matches the
 * wanted contents; otherwise they build the file with a dataset and keep it for later calls.
 * FieldsOf and RecordsOf open datasets of their own, so their answers come from the file. The
 * dialog is created on first use and shared by Lines, SelectFile and Add until TearDown.
 */
#include "fixture.h"

#include "data/warpfield.h"
#include "platform/core/paths.h"
#include "tests/support/templatefile.h"

#include <unistd.h>

namespace velmo::fdeditortest {

const std::vector<TDef> kThreeFields{
    {"StudentNo", 8, true, false, false},
    {"Name", 20, false, true, true},
    {"Remark", 100, false, true, false},
};

// The name goes through CutFieldName, so the expected entry carries that function's result and not
// the raw name; the type is the same for every definition because TDef has none.
TFieldDefEntry LoadedEntry(const TDef& def) {
    return TFieldDefEntry{CutFieldName(def.Name), kFieldDataType, def.Size, def.IsKey,
                          def.AllowNull,          def.IsUnicode};
}

namespace {

// Everything a file built from `defs` holds, as the key of its template.
std::string TemplateKey(const String& kind, const String& name, const std::vector<TDef>& defs, int records) {
    // For one record of kThreeFields the field lines read "StudentNo", tab, "8k"; "Name", tab,
    // "20nu"; "Remark", tab, "100n". A new TDef member that changes the file must be added here,
    // or a test could get a template built from other definitions.
    std::string key = kind + "\n" + name + "\n" + std::to_string(records);
    for (const TDef& d : defs)
        key += "\n" + d.Name + "\t" + std::to_string(d.Size) + (d.IsKey ? "k" : "") +
               (d.AllowNull ? "n" : "") + (d.IsUnicode ? "u" : "");
    return key;
}

void Define(TVelmoDataSet& dataSet, const std::vector<TDef>& defs) {
    for (const TDef& d : defs)
        dataSet.AddFieldDef(d.Name, d.Size, d.IsKey, d.AllowNull, d.IsUnicode, false, nullptr, "", "", "");
}

} // namespace

void FdEditorTest::SetUp() {
    UiTest::SetUp();
    static int counter = 0;
    // The process id keeps parallel test processes apart, the counter keeps tests within one
    // process apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("velmo-fdeditor-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // Process ids are reused, so a folder left by an interrupted run could have this name.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    SetDataRoot(folder_ / "root");
    RegisterFieldsEditor();
    // The table outlives a test, so entries loaded by an earlier one are wiped.
    FieldDefTable.fill(TFieldDefEntry{});
}

void FdEditorTest::TearDown() {
    dialog_.reset();
    // The data root lies inside folder_, so it is unset before the folder is deleted.
    SetDataRoot({});
    std::filesystem::remove_all(folder_);
    UiTest::TearDown();
}

String FdEditorTest::PathOf(const String& name) const {
    return (folder_ / name).string();
}

String FdEditorTest::MakeDataFile(const String& name, const std::vector<TDef>& defs, int records) {
    const String path = PathOf(name);
    const std::string key = TemplateKey("data", name, defs, records);
    if (testsupport::CopyTemplate(key, path)) return path;
    {
        // The inner block destroys the dataset before the file is kept as a template.
        TVelmoDataSet maker(nullptr);
        maker.SetAccessFile(path);
        Define(maker, defs);
        maker.SetActive(true);
        for (int r = 1; r <= records; ++r) {
            maker.InsertRecord();
            for (const TDef& d : defs)
                maker.FieldByName(d.Name)->SetAsString("r" + std::to_string(r));
            maker.PostRecord();
        }
        maker.SetActive(false);
    }
    testsupport::KeepAsTemplate(key, path);
    return path;
}

String FdEditorTest::MakeSchemaFile(const String& name, const std::vector<TDef>& defs) {
    const String path = PathOf(name);
    const std::string key = TemplateKey("schema", name, defs, 0);
    if (testsupport::CopyTemplate(key, path)) return path;
    {
        TVelmoDataSet maker(nullptr);
        Define(maker, defs);
        maker.SaveSchemaFile(path);
    }
    testsupport::KeepAsTemplate(key, path);
    return path;
}

std::vector<TDef> FdEditorTest::FieldsOf(const String& file) {
    TVelmoDataSet reader(nullptr);
    reader.Engine().LoadSchema(Variant(file));
    std::vector<TDef> defs;
    for (Integer i = 0; i < reader.FieldCount(); ++i) {
        const String name = reader.GetFieldName(i);
        defs.push_back({name, reader.GetFieldSize(name), reader.IsKeyField(name),
                        !reader.Engine().IsNotNullField(Variant(name)).ToBoolean(),
                        reader.Engine().IsUnicodeField(Variant(name)).ToBoolean()});
    }
    return defs;
}

std::vector<std::vector<String>> FdEditorTest::RecordsOf(const String& file) {
    TVelmoDataSet reader(nullptr);
    reader.SetAccessFile(file);
    reader.SetActive(true);
    std::vector<std::vector<String>> records;
    for (Integer r = 0; r < reader.GetRecordCount(); ++r) {
        // Opening leaves the first record current, so the step is skipped on the first pass; an
        // empty file never enters the loop.
        if (r > 0) reader.NextRecord();
        std::vector<String>& values = records.emplace_back();
        for (Integer i = 0; i < reader.FieldCount(); ++i)
            values.push_back(reader.FieldByName(reader.GetFieldName(i))->AsString());
    }
    reader.SetActive(false);
    return records;
}

TfFdEditor& FdEditorTest::Dialog() {
    if (!dialog_) {
        dialog_ = std::make_unique<TfFdEditor>(nullptr);
        dialog_->DirectoryListBox1->SetDirectory(folder_.string());
    }
    return *dialog_;
}

std::vector<String> FdEditorTest::Lines() {
    std::vector<String> lines;
    TStrings* items = Dialog().fdList->Items();
    for (int i = 0; i < items->Count(); ++i)
        lines.push_back(items->Get(i));
    return lines;
}

void FdEditorTest::SelectFile(const String& name) {
    TFileListBox* files = Dialog().FileListBox1;
    // Rereads the folder, since the file may have been made after the dialog was.
    files->Update();
    const int index = files->Items()->IndexOf(name);
    // A failed ASSERT leaves only this helper; the calling test goes on with the selection
    // unchanged.
    ASSERT_GE(index, 0) << name << " is not listed";
    files->SetItemIndex(index);
}

void FdEditorTest::Add(const TDef& def) {
    TfFdEditor& d = Dialog();
    d.Edit1->SetText(def.Name);
    d.Edit2->SetText(std::to_string(def.Size));
    d.CheckBox1->SetChecked(def.IsKey);
    d.CheckBox2->SetChecked(def.IsUnicode);
    d.RadioGroup1->SetItemIndex(def.AllowNull ? 0 : 1);
    d.Button2->Click();
}

} // namespace velmo::fdeditortest
