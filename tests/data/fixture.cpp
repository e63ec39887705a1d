/*
 * Gives each data test its own empty folder as data root, builds student files in it and supplies
 * an edit-like control for dispatch tests. SetUp sets the root before anything maps a stored name,
 * and TearDown resets it before deleting the folder. The control registers itself with a data
 * source, and the rules registered for its class move text between it and the dataset's engine.
 * Both sides meet in the control's log, where tests can read the order of calls.
 */
#include "fixture.h"

#include <unistd.h>

#include "platform/core/ansi.h"
#include "tests/support/templatefile.h"

namespace velmo::testing {

VELMO_DEFINE_CLASS(TFakeEdit, TComponent) {
    c.Property("DataSource", &TFakeEdit::DataSource, &TFakeEdit::SetDataSource);
}
VELMO_DEFINE_CLASS(TFakeEditDerived, TFakeEdit) {}

void DataTest::SetUp() {
    static int counter = 0;
    // The process id keeps test processes running side by side apart, and the counter does so for
    // tests within one process.
    root_ = std::filesystem::temp_directory_path() /
            ("velmo-data-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // Process ids get reused, so a folder from an aborted run may still be there.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    SetDataRoot(root_);
    RegisterDataClasses();
    RegisterFakeControls();
}

void DataTest::TearDown() {
    SetDataRoot({});
    std::filesystem::remove_all(root_);
}

String DataTest::MakeStudentFile(const std::vector<std::vector<String>>& records, const String& name) {
    const String stored = "C:\\data\\" + name;
    // The key is made of the name and every value, so equal input finds the same template. The
    // field definitions below aren't part of it.
    String key = name;
    for (const auto& record : records) {
        key += "\n";
        for (const String& value : record) key += value + "\t";
    }
    if (testsupport::CopyTemplate(key, MapDataPath(stored))) return stored;
    TVelmoDataSet maker(nullptr);
    maker.SetAccessUser("Test");
    maker.SetAccessFile(stored);
    maker.AddFieldDef("學號", 10, true, false, false, false, nullptr, "", "", "");
    maker.AddFieldDef("姓名", 20, false, true, true, false, nullptr, "", "", "");
    maker.AddFieldDef("年級", 1, false, true, false, false, nullptr, "", "", "");
    maker.AddFieldDef("備註", 100, false, true, false, false, nullptr, "", "", "");
    maker.SetActive(true);
    for (const auto& record : records) {
        maker.InsertRecord();
        // at() throws if a record has fewer than four values.
        maker.FieldByName("學號")->SetAsString(record.at(0));
        maker.FieldByName("姓名")->SetAsUniCodeStr(Utf8ToWide(AnsiToUtf8(record.at(1))));
        maker.FieldByName("年級")->SetAsString(record.at(2));
        maker.FieldByName("備註")->SetAsString(record.at(3));
        maker.PostRecord();
    }
    // Closed first, so that the template is taken from a finished file.
    maker.SetActive(false);
    testsupport::KeepAsTemplate(key, MapDataPath(stored));
    return stored;
}

TFakeEdit::~TFakeEdit() {
    // In this body virtual calls still reach this class's overrides; in the base destructor they
    // no longer would.
    BeginDestroy();
    if (log) log->push_back("free " + Name());
}

void TFakeEdit::SetDataSource(TVelmoDataSource* source) {
    // Leaves the old source before joining the new one. Null just detaches.
    if (source_) {
        source_->UnregisterControl(this);
        RemoveFreeNotification(source_);
    }
    source_ = source;
    if (source_) {
        source_->RegisterControl(this);
        FreeNotification(source_);
    }
}

void TFakeEdit::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Without this, source_ would dangle once the data source is freed.
    if (operation == opRemove && component == source_) source_ = nullptr;
}

void RegisterFakeControls() {
    // Needs an edit whose source and dataset are both set.
    auto engineOf = [](TFakeEdit& edit) -> const IFileDataSetPtr& {
        return edit.DataSource()->DataSet()->Engine();
    };
    TDispatchRules rules;
    rules.RefreshControls = [engineOf](TComponent& c) {
        auto& edit = static_cast<TFakeEdit&>(c);
        if (edit.log) edit.log->push_back("refresh " + edit.Name());
        const IFileDataSetPtr& engine = engineOf(edit);
        if (Trim(edit.dataField).empty()) return;
        bool shown = engine.GetState().ToString() != "Insert" && engine.GetRecordCount().ToInteger() >= 1;
        edit.text = shown ? engine.GetFieldValue(Variant(edit.dataField)).ToString() : String();
    };
    rules.RefreshFieldControls = [](TComponent& c) {
        auto& edit = static_cast<TFakeEdit&>(c);
        if (edit.log) edit.log->push_back("field refresh " + edit.Name());
    };
    rules.Collect = [engineOf](TComponent& c, TCollectPass pass) {
        auto& edit = static_cast<TFakeEdit&>(c);
        if (edit.log) edit.log->push_back(String(pass == TCollectPass::Insert ? "insert pass " : "edit pass ") + edit.Name());
        const IFileDataSetPtr& engine = engineOf(edit);
        if (Trim(edit.dataField).empty()) return;
        if (pass == TCollectPass::Insert) {
            // An insert skips blank text, but the edit pass below writes it, so a user can clear a
            // field. Key fields are left alone there.
            if (!Trim(edit.text).empty()) engine.SetFieldValue(Variant(edit.dataField), Variant(edit.text));
        } else if (!(engine.IsKeyField(Variant(edit.dataField)) == true)) {
            engine.SetFieldValue(Variant(edit.dataField), Variant(edit.text));
        }
    };
    rules.SetButtonStates = nullptr;
    RegisterDispatchRules(TFakeEdit::StaticClass(), rules);
}

} // namespace velmo::testing
