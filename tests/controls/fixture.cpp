/*
 * Gives each test its own world: SetUp makes a fresh data root and an empty form, and the open
 * helpers then put a dataset and a linked data source on that form or on another owner. A student
 * file is built record by record through a throwaway dataset once per distinct content and kept as
 * a template, so later requests only copy it. TearDown undoes this in reverse, and the form goes
 * before the directory its files lie in.
 */
#include "fixture.h"

#include "platform/core/ansi.h"
#include "platform/core/paths.h"
#include "tests/support/templatefile.h"

#include <unistd.h>

namespace velmo::controlstest {

const String kId = "學號";
const String kName = "姓名";
const String kSex = "性別";
const String kNote = "備註";

const std::vector<TStudent> kTwoStudents{
    {"S001", "王小明", "1", "first"},
    {"S002", "李美麗", "0", "second"},
};

void ControlsTest::SetUp() {
    UiTest::SetUp();
    static int counter = 0;
    // The process id separates test processes running side by side, the counter the tests within
    // one process: "velmo-controls-4711-1", then "velmo-controls-4711-2".
    root_ = std::filesystem::temp_directory_path() /
            ("velmo-controls-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    SetDataRoot(root_);
    RegisterFieldControls();
    form = std::make_unique<TForm>(nullptr);
    form->SetName("Form1");
    form->SetBounds(100, 100, 400, 300);
}

void ControlsTest::TearDown() {
    // The form owns the dataset, so the data file is let go before the root is reset and deleted.
    form.reset();
    SetDataRoot({});
    std::filesystem::remove_all(root_);
    UiTest::TearDown();
}

String ControlsTest::MakeStudentFile(const std::vector<TStudent>& records, const String& name) {
    const String stored = "C:\\data\\" + name;
    String key = name;
    // Every value is part of the key, so two files share a template only when name and records are
    // all equal.
    for (const TStudent& s : records) key += "\n" + s.id + "\t" + s.name + "\t" + s.sex + "\t" + s.note;
    if (testsupport::CopyTemplate(key, MapDataPath(stored))) return stored;
    TVelmoDataSet maker(nullptr);
    maker.SetAccessUser("Test");
    maker.SetAccessFile(stored);
    maker.AddFieldDef(kId, 10, true, false, false, false, nullptr, "", "", "");
    maker.AddFieldDef(kName, 20, false, true, true, false, nullptr, "", "", "");
    maker.AddFieldDef(kSex, 1, false, true, false, false, nullptr, "", "", "");
    maker.AddFieldDef(kNote, 100, false, true, false, false, nullptr, "", "", "");
    maker.SetActive(true);
    const IFileDataSetPtr& engine = maker.Engine();
    for (const TStudent& s : records) {
        maker.InsertRecord();
        engine.SetFieldValue(Variant(kId), Variant(s.id));
        engine.SetFieldValueW(Variant(kName), Variant(AnsiToWide(s.name)));
        engine.SetFieldValue(Variant(kSex), Variant(s.sex));
        engine.SetFieldValue(Variant(kNote), Variant(s.note));
        maker.PostRecord();
    }
    // The dataset is closed before its file is kept, so the template is taken from a finished
    // file.
    maker.SetActive(false);
    testsupport::KeepAsTemplate(key, MapDataPath(stored));
    return stored;
}

void ControlsTest::OpenStudents(const std::vector<TStudent>& records, bool open, bool readOnly,
                                TComponent* owner) {
    OpenDataSet(MakeStudentFile(records), open, readOnly, owner);
}

void ControlsTest::OpenDataSet(const String& file, bool open, bool readOnly, TComponent* owner) {
    if (!owner) owner = form.get();
    dataSet = new TVelmoDataSet(owner);
    dataSet->SetName("VelmoDataSet1");
    dataSet->SetAccessUser("Test");
    dataSet->SetAccessFile(file);
    dataSet->SetDataReadOnly(readOnly);
    if (open) dataSet->SetActive(true);
    source = new TVelmoDataSource(owner);
    source->SetName("VelmoDataSource1");
    // Linked last, so with `open` true the source meets a dataset that is already active.
    source->SetDataSet(dataSet);
}

std::vector<String> ControlsTest::Registry() const {
    std::vector<String> names;
    for (int i = 0; i < source->Registry().Count(); ++i)
        names.push_back(source->Registry()[i]);
    return names;
}

} // namespace velmo::controlstest
