// The fields editor's file operations: loading definitions from data and schema files, saving a schema
// file, creating a data file, and choosing the file handed back to the dataset. The dialog never touches
// a file itself: a temporary dataset of user "FieldEditor" and its engine do the work.
#include "data/accessfiles.h"
#include "data/warpfield.h"
#include "fieldseditor/fdeditor.h"
#include "fieldseditor/fielddeftable.h"

#include <memory>

namespace velmo {

namespace {

const char* const kDataFileFilter = "Data File(*.XDB)|*.XDB";
const char* const kSchemaFileFilter = "Schema Data File(*.SFD)|*.SFD";
const char* const kCreatedMessage = "Creating '*.XDB' file is success!!";
// What every field of a new data file's one record holds.
const char* const kNewRecordValue = "*";

// A dataset for one handler call: no owner, user "FieldEditor". Close closes it; when the call leaves
// early through an error, the destructor closes it before freeing it, and an error of that close gives
// way to the one already on its way.
class TScratchDataSet {
public:
    TScratchDataSet() : dataSet_(std::make_unique<TVelmoDataSet>(nullptr)) {
        dataSet_->SetAccessUser("FieldEditor");
    }
    ~TScratchDataSet() {
        try {
            if (dataSet_->Active()) dataSet_->SetActive(false);
        } catch (...) {
        }
    }
    TScratchDataSet(const TScratchDataSet&) = delete;
    TScratchDataSet& operator=(const TScratchDataSet&) = delete;

    TVelmoDataSet& operator*() const { return *dataSet_; }
    TVelmoDataSet* operator->() const { return dataSet_.get(); }
    void Close() const { dataSet_->SetActive(false); }

private:
    std::unique_ptr<TVelmoDataSet> dataSet_;
};

// A file dialog for one handler call, without owner; only its filter is set.
template <class D> std::unique_ptr<D> FileDialog(const char* filter) {
    auto dialog = std::make_unique<D>(nullptr);
    dialog->SetFilter(filter);
    return dialog;
}

// Refuses `count` fields when the list cannot take them after its `kept` lines.
void RequireRoom(Integer count, int kept) {
    if (count + kept <= kFieldDefTableSize) return;
    throw ETooManyFields("The file holds " + std::to_string(count) +
                         " fields; the fields list holds at most " + std::to_string(kFieldDefTableSize) +
                         ".");
}

} // namespace

void TfFdEditor::FillFieldList(const TVelmoDataSet& dataSet) {
    const Integer n = dataSet.FieldCount();
    RequireRoom(n, fdList->Count());
    const IFileDataSetPtr& engine = dataSet.Engine();
    for (Integer i = 0; i < n; ++i) {
        const String name = dataSet.GetFieldName(i);
        const int line = fdList->Items()->Add(name);
        TFieldDefEntry& entry = FieldDefTable.at(static_cast<std::size_t>(line));
        entry.Name = CutFieldName(name);
        entry.DataType = kFieldDataType;
        entry.Size = dataSet.GetFieldSize(name);
        entry.IsKey = dataSet.IsKeyField(name);
        entry.AllowNull = !engine.IsNotNullField(Variant(name)).ToBoolean();
        entry.IsUnicode = engine.IsUnicodeField(Variant(name)).ToBoolean();
    }
}

void TfFdEditor::LoadFieldList(const TVelmoDataSet& dataSet) {
    const Integer n = dataSet.FieldCount();
    if (n <= 0) return;
    RequireRoom(n, 0);
    fdList->Clear();
    FillFieldList(dataSet);
    ShowFieldCount(kFieldCountText, n);
}

void TfFdEditor::DefineListFields(TVelmoDataSet& dataSet) const {
    for (int i = 0; i < fdList->Count(); ++i) {
        const TFieldDefEntry& entry = FieldDefTable.at(static_cast<std::size_t>(i));
        dataSet.AddFieldDef(entry.Name, entry.Size, entry.IsKey, entry.AllowNull, entry.IsUnicode, false,
                            nullptr, "", "", "");
    }
}

void TfFdEditor::Button1Click(TObject*) {
    TScratchDataSet data;
    auto dialog = FileDialog<TOpenDialog>(kDataFileFilter);
    if (dialog->Execute()) {
        data->SetAccessFile(dialog->FileName());
        data->SetActive(true);
        LoadFieldList(*data);
    }
    dialog.reset();
    data.Close();
}

void TfFdEditor::Button4Click(TObject*) {
    TScratchDataSet data;
    auto dialog = FileDialog<TOpenDialog>(kSchemaFileFilter);
    if (!dialog->Execute()) return;
    // The engine reads a schema file's definitions into the closed dataset.
    data->Engine().LoadSchema(Variant(dialog->FileName()));
    LoadFieldList(*data);
}

void TfFdEditor::FileListBox1Click(TObject*) {
    if (FileListBox1->ItemIndex() < 0) return;
    const String file = FileListBox1->FileName();
    TScratchDataSet data;
    data->SetAccessFile("");
    data->SetSchemaFileName("");
    if (SchemaFileChosen()) {
        // The engine opens data files only: a schema file is read into the closed dataset, as
        // "Load Schema File" reads it.
        data->SetSchemaFileName(file);
        data->Engine().LoadSchema(Variant(file));
    } else {
        data->SetAccessFile(file);
        data->SetActive(true);
    }
    LoadFieldList(*data);
    data.Close();
}

void TfFdEditor::Button7Click(TObject*) {
    TScratchDataSet data;
    auto dialog = FileDialog<TSaveDialog>(kSchemaFileFilter);
    DefineListFields(*data);
    if (data->FieldCount() > 0 && dialog->Execute()) data->SaveSchemaFile(dialog->FileName());
}

void TfFdEditor::Button6Click(TObject*) {
    TScratchDataSet data;
    auto dialog = FileDialog<TSaveDialog>(kDataFileFilter);
    DefineListFields(*data);
    if (data->FieldCount() > 0 && dialog->Execute()) {
        // The engine creates the file from the definitions, and refuses a name that exists already.
        data->SetAccessFile(dialog->FileName());
        data->SetActive(true);
        // The file is this call's own from here: one that cannot be given its record (a full disk, say)
        // is removed again, so that no empty file passes for a made one and the name stays free.
        try {
            data->InsertRecord();
            for (Integer i = 0; i < data->FieldCount(); ++i) {
                const String name = data->GetFieldName(i);
                TWarpField* field = data->FieldByName(name);
                if (!field) throw Exception("The new file has no field '" + name + "'");
                field->SetAsString(kNewRecordValue);
            }
            data->PostRecord();
        } catch (...) {
            // The first error is the news; a file that cannot be closed or removed stays, as after a crash.
            try {
                data.Close();
                RemoveAccessFile(dialog->FileName());
            } catch (...) {
            }
            throw;
        }
        ShowMessage(kCreatedMessage);
    }
    data.Close();
    dialog.reset();
}

void TfFdEditor::Button8Click(TObject*) {
    if (FileListBox1->ItemIndex() < 0) return;
    SelectedFile = FileListBox1->FileName();
    UseSchemaFile = SchemaFileChosen();
    UseDataFile = !UseSchemaFile;
    Button3->Click();
}

} // namespace velmo
